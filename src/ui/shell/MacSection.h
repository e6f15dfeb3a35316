#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tirn {

// The main window's sidebar sections, in sidebar order. The raw value of a section is its
// case name.
enum class MacSection {
    dictation,
    history,
    notes,
    modes,
    powerMode,
    tirnHelper,
    dictionary,
    prompts,
    learning,
    stats,
    models,
    settings,
};

namespace mac_section {

const std::array<MacSection, 12>& allCases();
QString rawValue(MacSection section);
// Exactly the twelve raw values, compared case-sensitively.
std::optional<MacSection> fromRawValue(const QString& raw);
// The sidebar text (a French key; "Power Mode", "Prompts" and "Tirn Helper" stay English).
QString title(MacSection section);
// The symbol drawn before the title.
QString systemImage(MacSection section);

} // namespace mac_section
} // namespace tirn
