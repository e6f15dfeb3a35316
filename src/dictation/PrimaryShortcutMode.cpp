/*
 * Keeps the shortcut mode in the standard settings as a short text and turns it back into the
 * enum, with a localised label for display. Saving writes what `rawValue` gives, and reading
 * searches `allCases` for the mode with that same text, so both directions share one table.
 * Nothing is cached here between a save and the next read.
 */
#include "dictation/PrimaryShortcutMode.h"

#include "base/Localization.h"
#include "base/SettingsSuite.h"

namespace tirn::primary_shortcut_mode {

namespace {
const QString kSettingKey = QStringLiteral("tirn.mac.primaryShortcutMode");
}

const std::array<PrimaryShortcutMode, 3>& allCases()
{
    static const std::array<PrimaryShortcutMode, 3> cases = {
        PrimaryShortcutMode::toggle, PrimaryShortcutMode::pushToTalk, PrimaryShortcutMode::hybrid};
    return cases;
}

QString rawValue(PrimaryShortcutMode mode)
{
    switch (mode) {
    case PrimaryShortcutMode::toggle:
        return QStringLiteral("toggle");
    case PrimaryShortcutMode::pushToTalk:
        return QStringLiteral("pushToTalk");
    case PrimaryShortcutMode::hybrid:
        return QStringLiteral("hybrid");
    }
    // Reached only by a value outside the enumerators, and gives the text of the mode `current`
    // falls back on.
    return QStringLiteral("toggle");
}

std::optional<PrimaryShortcutMode> fromRawValue(const QString& raw)
{
    // A mode left out of `allCases` would still be saved, but never found again here. The
    // comparison is case-sensitive: "Hybrid" matches nothing.
    for (const PrimaryShortcutMode mode : allCases())
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

PrimaryShortcutMode current()
{
    const auto stored = SettingsSuite::standard().string(kSettingKey);
    return stored ? fromRawValue(*stored).value_or(PrimaryShortcutMode::toggle) : PrimaryShortcutMode::toggle;
}

void save(PrimaryShortcutMode mode)
{
    SettingsSuite::standard().setString(kSettingKey, rawValue(mode));
}

QString label(PrimaryShortcutMode mode)
{
    switch (mode) {
    case PrimaryShortcutMode::toggle:
        return L("Basculer (appuyer = démarrer/arrêter)");
    case PrimaryShortcutMode::pushToTalk:
        return L("Appuyer-pour-parler (maintenir)");
    case PrimaryShortcutMode::hybrid:
        return L("Hybride (bref = basculer, maintenu = parler)");
    }
    return QString();
}

} // namespace tirn::primary_shortcut_mode
