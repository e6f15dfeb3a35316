#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tirn {

// How presses of the primary dictation shortcut are read.
enum class PrimaryShortcutMode { toggle, pushToTalk, hybrid };

namespace primary_shortcut_mode {
const std::array<PrimaryShortcutMode, 3>& allCases();
QString rawValue(PrimaryShortcutMode mode);
std::optional<PrimaryShortcutMode> fromRawValue(const QString& raw);
// Read afresh from "tirn.mac.primaryShortcutMode" in the standard settings; an absent or
// unknown value reads as toggle.
PrimaryShortcutMode current();
void save(PrimaryShortcutMode mode);
QString label(PrimaryShortcutMode mode);
} // namespace primary_shortcut_mode

} // namespace tirn
