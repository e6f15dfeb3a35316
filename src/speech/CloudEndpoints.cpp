/*
 * Resolves the base address of each cloud vendor: an override where one is set, the public host
 * otherwise. Overrides sit in one process-wide table, which applyEnvironment fills from what
 * readEnvironment finds and which the setters change directly. baseUrl and anthropicBaseUrl look
 * it up on every call, so a change counts from the next address built. The table has no lock, so
 * readers and writers must not run at the same time.
 */
#include "speech/CloudEndpoints.h"

#include "base/DebugLog.h"

#include <QHash>

namespace tirn {

namespace {

QHash<int, QUrl>& overrides()
{
    static QHash<int, QUrl> map;
    return map;
}

// Anthropic's slot among the overrides: no speech provider has it.
constexpr int anthropicSlot = -1;

std::optional<QUrl> usableBase(const QString& value)
{
    QString text = value.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    // A query or fragment is refused because an appended path would land inside it. QUrl
    // lowercases the scheme, so "HTTPS" passes.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()
        || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

QUrl CloudEndpoints::defaultBaseUrl(TranscriptionProvider provider)
{
    using P = TranscriptionProvider;
    switch (provider) {
    case P::groq:
        return QUrl(QStringLiteral("https://api.groq.com"));
    case P::openai:
        return QUrl(QStringLiteral("https://api.openai.com"));
    case P::gemini:
        return QUrl(QStringLiteral("https://generativelanguage.googleapis.com"));
    case P::elevenlabs:
        return QUrl(QStringLiteral("https://api.elevenlabs.io"));
    case P::deepgram:
        return QUrl(QStringLiteral("https://api.deepgram.com"));
    case P::assemblyai:
        return QUrl(QStringLiteral("https://api.assemblyai.com"));
    case P::speechmatics:
        return QUrl(QStringLiteral("https://eu1.asr.api.speechmatics.com"));
    // On-device engines have no host; the empty URL makes join return an empty one too.
    case P::apple:
    case P::parakeet:
    case P::whisperLocal:
        return {};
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
    return join(baseUrl(provider), path);
}

QUrl CloudEndpoints::join(const QUrl& base, const QString& path)
{
    if (base.isEmpty())
        return {};
    QString text = base.toString(QUrl::FullyEncoded);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return QUrl(text + path, QUrl::StrictMode);
}

QUrl CloudEndpoints::defaultAnthropicBaseUrl()
{
    return QUrl(QStringLiteral("https://api.anthropic.com"));
}

QUrl CloudEndpoints::anthropicBaseUrl()
{
    const auto it = overrides().constFind(anthropicSlot);
    return it != overrides().constEnd() ? *it : defaultAnthropicBaseUrl();
}

// An empty base removes the entry, so the public host applies again. Other URLs are stored as
// given; the usableBase test is applied to environment values alone.
void CloudEndpoints::setAnthropicBaseUrl(const QUrl& base)
{
    if (base.isEmpty())
        overrides().remove(anthropicSlot);
    else
        overrides().insert(anthropicSlot, base);
}

// A raw value of "groq" gives TIRN_GROQ_BASE_URL; on-device engines give an empty name, and
// readEnvironment skips them.
QString CloudEndpoints::environmentVariable(TranscriptionProvider provider)
{
    if (transcription_provider::isOnDevice(provider))
        return {};
    return QStringLiteral("TIRN_") + transcription_provider::rawValue(provider).toUpper() + QStringLiteral("_BASE_URL");
}

// Reports without changing the table: each cloud vendor gets one entry, even when its variable is
// unset, and Anthropic comes last.
std::vector<CloudEndpoints::EnvironmentSetting> CloudEndpoints::readEnvironment(const QProcessEnvironment& environment)
{
    std::vector<EnvironmentSetting> settings;
    const auto read = [&](const QString& variable, std::optional<TranscriptionProvider> vendor) {
        EnvironmentSetting setting;
        setting.variable = variable;
        setting.vendor = vendor;
        setting.value = environment.value(variable);
        // A value of blanks alone counts as unset, not as invalid.
        if (setting.value.trimmed().isEmpty()) {
            setting.state = EnvironmentSetting::State::unset;
        } else if (const std::optional<QUrl> base = usableBase(setting.value)) {
            setting.state = EnvironmentSetting::State::set;
            setting.base = *base;
        } else {
            setting.state = EnvironmentSetting::State::invalid;
        }
        settings.push_back(setting);
    };
    for (const TranscriptionProvider provider : transcription_provider::allCases())
        if (!transcription_provider::isOnDevice(provider))
            read(environmentVariable(provider), provider);
    // Anthropic is no TranscriptionProvider, so its entry has no vendor; applyEnvironment picks
    // the setter by that.
    read(QString::fromLatin1(anthropicVariable), std::nullopt);
    return settings;
}

void CloudEndpoints::applyEnvironment(const QProcessEnvironment& environment)
{
    for (const EnvironmentSetting& setting : readEnvironment(environment)) {
        switch (setting.state) {
        // An unset variable leaves an earlier override in place, as does an invalid one; neither
        // restores the public host.
        case EnvironmentSetting::State::unset:
            break;
        case EnvironmentSetting::State::set:
            if (setting.vendor)
                setBaseUrl(*setting.vendor, setting.base);
            else
                setAnthropicBaseUrl(setting.base);
            debugLog(QStringLiteral("APP adresse du fournisseur : ") + setting.variable + QStringLiteral(" = ")
                         + setting.base.toString(),
                     QStringLiteral("FLOW"));
            break;
        case EnvironmentSetting::State::invalid:
            debugLog(QStringLiteral("APP adresse du fournisseur ignorée : ") + setting.variable
                         + QStringLiteral(" = « ") + setting.value
                         + QStringLiteral(" » n'est pas une adresse http(s) utilisable"),
                     QStringLiteral("FLOW"));
            break;
        }
    }
}

void CloudEndpoints::setBaseUrl(TranscriptionProvider provider, const QUrl& base)
{
    if (base.isEmpty())
        overrides().remove(int(provider));
    else
        overrides().insert(int(provider), base);
}

} // namespace tirn
