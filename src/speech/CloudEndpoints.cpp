#include "speech/CloudEndpoints.h"

#include <QHash>

namespace tirn {

namespace {

QHash<int, QUrl>& overrides()
{
    static QHash<int, QUrl> map;
    return map;
}

} // namespace

QUrl CloudEndpoints::defaultBaseUrl(TranscriptionProvider provider)
{
    using P = TranscriptionProvider;
    switch (provider) {
    case P::groq: return QUrl(QStringLiteral("https://api.groq.com"));
    case P::openai: return QUrl(QStringLiteral("https://api.openai.com"));
    case P::gemini: return QUrl(QStringLiteral("https://generativelanguage.googleapis.com"));
    case P::elevenlabs: return QUrl(QStringLiteral("https://api.elevenlabs.io"));
    case P::deepgram: return QUrl(QStringLiteral("https://api.deepgram.com"));
    case P::assemblyai: return QUrl(QStringLiteral("https://api.assemblyai.com"));
    case P::speechmatics: return QUrl(QStringLiteral("https://eu1.asr.api.speechmatics.com"));
    case P::apple:
    case P::parakeet:
    case P::whisperLocal: return {};
    }
    return {};
}

QUrl CloudEndpoints::baseUrl(TranscriptionProvider provider)
{
    const auto it = overrides().constFind(int(provider));
    return it != overrides().constEnd() ? *it : defaultBaseUrl(provider);
}

QUrl CloudEndpoints::url(TranscriptionProvider provider, const QString& path)
{
    const QUrl base = baseUrl(provider);
    if (base.isEmpty())
        return {};
    QString text = base.toString(QUrl::FullyEncoded);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return QUrl(text + path, QUrl::StrictMode);
}

void CloudEndpoints::setBaseUrl(TranscriptionProvider provider, const QUrl& base)
{
    if (base.isEmpty())
        overrides().remove(int(provider));
    else
        overrides().insert(int(provider), base);
}

} // namespace tirn
