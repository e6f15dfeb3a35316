#pragma once

#include <QString>
#include <array>
#include <optional>

namespace tirn {

// How presses of the primary dictation shortcut are read.
enum class MacPrimaryShortcutMode { toggle, pushToTalk, hybrid };

namespace primary_shortcut_mode {
const std::array<MacPrimaryShortcutMode, 3>& allCases();
QString rawValue(MacPrimaryShortcutMode mode);
std::optional<MacPrimaryShortcutMode> fromRawValue(const QString& raw);
// Read afresh from "tirn.mac.primaryShortcutMode" in the standard settings; an absent or
// unknown value reads as toggle.
MacPrimaryShortcutMode current();
void save(MacPrimaryShortcutMode mode);
QString label(MacPrimaryShortcutMode mode);
} // namespace primary_shortcut_mode

} // namespace tirn
