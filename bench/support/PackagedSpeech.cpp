/*
 * Joins the samples of installed recordings in a fixed order. A recording that is missing or empty
 * makes the whole result empty, rather than shorter than asked.
 */
#include "support/PackagedSpeech.h"

#include <QFile>
#include <QStringList>

namespace tirn::bench {

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

QByteArray packagedSpeech(int seconds)
{
    // The WAV files without their 44-byte header.
    const QString data = QStringLiteral("/usr/share/pocketsphinx/test/data/");
    // The length picks a set, not a cut: below 10 gives one recording, 10 to 29 three, and 30 or
    // more seven.
    QStringList raw = {QStringLiteral("goforward.raw")};
    QStringList wav;
    if (seconds >= 10)
        raw << QStringLiteral("numbers.raw") << QStringLiteral("something.raw");
    if (seconds >= 30)
        for (const char* n : {"0870", "0880", "0890", "0920"})
            wav << QStringLiteral("librivox/sense_and_sensibility_01_austen_64kb-%1.wav").arg(QLatin1String(n));
    QByteArray pcm;
    for (const QString& name : raw) {
        const QByteArray part = contents(data + name);
        if (part.isEmpty())
            return {};
        pcm += part;
    }
    for (const QString& name : wav) {
        const QByteArray part = contents(data + name);
        // A file with nothing past its header counts as missing.
        if (part.size() <= 44)
            return {};
        pcm += part.mid(44);
    }
    return pcm;
}

double speechSeconds(const QByteArray& pcm)
{
    // Two bytes a sample at 16,000 samples a second: 320,000 bytes make 10 seconds.
    return pcm.size() / 2.0 / 16000.0;
}

} // namespace tirn::bench
