/*
 * Reads and writes typed settings in the application group's suite, with the standard suite as a
 * fallback. The getters resolve the suite through store() and read one key. The setters wrap their
 * value and pass through write(), which stores it and hands mirrored keys to the cloud sync. The
 * prompt presets take a separate path: they are fetched, sorted, encoded as one document and
 * stored without going through the mirror.
 */
#include "core/SharedDefaults.h"

#include "base/DebugLog.h"
#include "model/PromptPreset.h"
#include "model/store/ModelContext.h"
#include "sync/CloudSettingsSync.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>

namespace tirn::SharedDefaults {

namespace {

// Atomic because exchange() in store() must let just one caller write the log line, even when
// several threads find the group missing together.
std::atomic<bool> g_fallbackLogged{false};

// The raw key name is used for both the suite and the mirror, so the two stay in step. An absent
// value is passed to both as well.
void write(const std::optional<SettingsValue>& value, SharedDefaultsKey key)
{
    const QString raw = shared_defaults_key::rawValue(key);
    store().setValue(raw, value);
    if (shared_defaults_key::isMirrored(key))
        CloudSettingsSync::shared().pushValue(value, raw);
}

// Turns a typed optional into the variant form that write() takes: 5 becomes a variant holding 5,
// and an absent value stays absent instead of becoming a zero or an empty text.
template <typename T>
std::optional<SettingsValue> wrap(const std::optional<T>& v)
{
    return v ? std::optional<SettingsValue>(SettingsValue(*v)) : std::nullopt;
}

} // namespace

SettingsSuite store()
{
    if (auto group = SettingsSuite::group())
        return *group;
    if (!g_fallbackLogged.exchange(true))
        debugLog(QStringLiteral("APP App Group INDISPONIBLE — repli .standard (clavier aveugle)"),
                 QStringLiteral("FLOW"));
    return SettingsSuite::standard();
}

std::optional<qint64> integer(SharedDefaultsKey key)
{
    return store().integer(shared_defaults_key::rawValue(key));
}
std::optional<double> real(SharedDefaultsKey key)
{
    return store().real(shared_defaults_key::rawValue(key));
}
std::optional<bool> boolean(SharedDefaultsKey key)
{
    return store().boolean(shared_defaults_key::rawValue(key));
}
std::optional<QString> string(SharedDefaultsKey key)
{
    return store().string(shared_defaults_key::rawValue(key));
}

void setInteger(std::optional<qint64> value, SharedDefaultsKey key)
{
    write(wrap(value), key);
}
void setReal(std::optional<double> value, SharedDefaultsKey key)
{
    write(wrap(value), key);
}
void setBoolean(std::optional<bool> value, SharedDefaultsKey key)
{
    write(wrap(value), key);
}
void setString(const std::optional<QString>& value, SharedDefaultsKey key)
{
    write(wrap(value), key);
}

// Despite the name, the list given by publishPromptPresets also holds presets that are not pinned,
// placed after the pinned ones.
void savePinnedPresets(const QList<SharedPromptPreset>& presets)
{
    const SettingsSuite s = store();
    s.setData(QStringLiteral("murmelbrook.kb.pinnedPresets"), SharedPromptPreset::encodeList(presets));
}

void publishPromptPresets(ModelContext& context)
{
    // Creation date breaks ties between presets with the same sort order.
    FetchDescriptor<PromptPreset> all;
    all.sortBy = {SortDescriptor<PromptPreset>::by(&PromptPreset::sortOrder),
                  SortDescriptor<PromptPreset>::by(&PromptPreset::createdAt)};
    auto presets = context.fetch(all);

    QList<SharedPromptPreset> pinned, others;
    if (presets) {
        for (const auto& p : *presets) {
            if (p->isTrashed)
                continue;
            // The identifier is written in upper case without braces, so readers must compare it
            // in that form.
            SharedPromptPreset shared{p->id.toString(QUuid::WithoutBraces).toUpper(),
                                      p->name,
                                      p->prompt,
                                      p->icon,
                                      p->emoji,
                                      p->iconForegroundColorRaw,
                                      p->iconBackgroundColorRaw};
            (p->isPinned ? pinned : others).append(std::move(shared));
        }
    }
    // Both lists keep the fetch order. Fetched as A, B pinned, C, D pinned, the presets are saved
    // as B, D, A, C.
    savePinnedPresets(pinned + others);
}

namespace testing {
bool fallbackLineWritten()
{
    return g_fallbackLogged.load();
}
void resetFallbackLine()
{
    g_fallbackLogged = false;
}
} // namespace testing

} // namespace tirn::SharedDefaults
