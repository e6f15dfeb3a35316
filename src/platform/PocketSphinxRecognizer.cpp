/*
 * Recognises US English speech offline with the PocketSphinx decoder and the model files installed
 * on the system. An utterance is opened, fed raw samples, each call giving the text so far, then
 * closed for the final text; m_inUtterance guards that order.
 */
#include "platform/PocketSphinxRecognizer.h"

#include <QFileInfo>
#include <QLocale>

#include <pocketsphinx.h>

namespace tirn {

QString PocketSphinxRecognizer::modelDirectory() { return QStringLiteral("/usr/share/pocketsphinx/model/en-us"); }

bool PocketSphinxRecognizer::supportsLocale(const QString& locale)
{
    const QLocale l(locale);
    if (l.language() == QLocale::C)
        return true;
    // "en" and "en-US" pass; "en-GB" fails because it names another territory.
    return l.language() == QLocale::English
        && (l.territory() == QLocale::UnitedStates || l.territory() == QLocale::AnyTerritory
            || (!locale.contains(QLatin1Char('-')) && !locale.contains(QLatin1Char('_'))));
}

std::unique_ptr<PocketSphinxRecognizer> PocketSphinxRecognizer::create()
{
    const QString dir = modelDirectory();
    const QByteArray hmm = (dir + QStringLiteral("/en-us")).toLocal8Bit();
    const QByteArray lm = (dir + QStringLiteral("/en-us.lm.bin")).toLocal8Bit();
    const QByteArray dict = (dir + QStringLiteral("/cmudict-en-us.dict")).toLocal8Bit();
    if (!QFileInfo(QString::fromLocal8Bit(hmm)).isDir() || !QFileInfo::exists(QString::fromLocal8Bit(lm))
        || !QFileInfo::exists(QString::fromLocal8Bit(dict)))
        return nullptr;
    // Owned from here on, so an early return lets the destructor free whatever was already made.
    std::unique_ptr<PocketSphinxRecognizer> r(new PocketSphinxRecognizer);
    r->m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                              dict.constData(), "-logfn", "/dev/null", nullptr);
    if (!r->m_config)
        return nullptr;
    r->m_decoder = ps_init(r->m_config);
    if (!r->m_decoder)
        return nullptr;
    return r;
}

PocketSphinxRecognizer::~PocketSphinxRecognizer()
{
    if (m_decoder)
        ps_free(m_decoder);
    if (m_config)
        cmd_ln_free_r(m_config);
}

bool PocketSphinxRecognizer::beginUtterance()
{
    // An utterance still open is closed first and its text dropped. If the new one fails to start,
    // feed() returns nothing until a later start succeeds.
    if (m_inUtterance)
        ps_end_utt(m_decoder);
    m_inUtterance = ps_start_utt(m_decoder) >= 0;
    return m_inUtterance;
}

QString PocketSphinxRecognizer::hypothesis()
{
    int32 score = 0;
    const char* hyp = ps_get_hyp(m_decoder, &score);
    return hyp ? QString::fromUtf8(hyp) : QString();
}

std::optional<QString> PocketSphinxRecognizer::feed(const qint16* samples, qsizetype count)
{
    if (!m_inUtterance)
        return std::nullopt;
    // A count of zero skips the decoder and just returns the current text.
    if (count > 0 && ps_process_raw(m_decoder, samples, size_t(count), FALSE, FALSE) < 0)
        return std::nullopt;
    return hypothesis();
}

QString PocketSphinxRecognizer::endUtterance()
{
    if (!m_inUtterance)
        return QString();
    // The text is read after the end, once the decoder has finished its search; a second call
    // returns an empty string.
    ps_end_utt(m_decoder);
    m_inUtterance = false;
    return hypothesis();
}

} // namespace tirn
