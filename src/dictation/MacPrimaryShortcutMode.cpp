/*
 * Keeps the user's choice of how the primary dictation shortcut reacts, and translates it between
 * enum, stored string and on-screen label. Saving writes the raw string to the standard settings,
 * and reading looks that string up again among the listed cases, falling back to toggle. Nothing
 * is cached here.
 */
#include "dictation/MacPrimaryShortcutMode.h"

#include "base/Localization.h"
#include "base/SettingsSuite.h"

namespace tirn::primary_shortcut_mode {

namespace {
const QString kSettingKey = QStringLiteral("tirn.mac.primaryShortcutMode");
}

const std::array<MacPrimaryShortcutMode, 3>& allCases()
{
    // fromRawValue searches this list, so a mode left out of it could be saved but would read back
    // as toggle.
    static const std::array<MacPrimaryShortcutMode, 3> cases = {
        MacPrimaryShortcutMode::toggle, MacPrimaryShortcutMode::pushToTalk, MacPrimaryShortcutMode::hybrid};
    return cases;
}

QString rawValue(MacPrimaryShortcutMode mode)
{
    // These strings are what the settings hold. Renaming one makes values already saved under it
    // unknown, and they then read as toggle.
    switch (mode) {
    case MacPrimaryShortcutMode::toggle:
        return QStringLiteral("toggle");
    case MacPrimaryShortcutMode::pushToTalk:
        return QStringLiteral("pushToTalk");
    case MacPrimaryShortcutMode::hybrid:
        return QStringLiteral("hybrid");
    }
    return QStringLiteral("toggle");
}

std::optional<MacPrimaryShortcutMode> fromRawValue(const QString& raw)
{
    for (const MacPrimaryShortcutMode mode : allCases())
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

MacPrimaryShortcutMode current()
{
    const auto stored = SettingsSuite::standard().string(kSettingKey);
    // The match is exact and case-sensitive: "hybrid" gives hybrid, while "Hybrid" gives nullopt
    // and so toggle.
    return stored ? fromRawValue(*stored).value_or(MacPrimaryShortcutMode::toggle) : MacPrimaryShortcutMode::toggle;
}

void save(MacPrimaryShortcutMode mode) { SettingsSuite::standard().setString(kSettingKey, rawValue(mode)); }

QString label(MacPrimaryShortcutMode mode)
{
    switch (mode) {
    case MacPrimaryShortcutMode::toggle:
        return L("Basculer (appuyer = démarrer/arrêter)");
    case MacPrimaryShortcutMode::pushToTalk:
        return L("Appuyer-pour-parler (maintenir)");
    case MacPrimaryShortcutMode::hybrid:
        return L("Hybride (bref = basculer, maintenu = parler)");
    }
    return QString();
}

} // namespace tirn::primary_shortcut_mode
