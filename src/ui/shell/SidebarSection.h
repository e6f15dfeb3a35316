#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tirn {

// The main window's sidebar sections, in sidebar order. The raw value of a section is its
// case name.
enum class SidebarSection {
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

namespace sidebar_section {

const std::array<SidebarSection, 12>& allCases();
QString rawValue(SidebarSection section);
// Exactly the twelve raw values, compared case-sensitively.
std::optional<SidebarSection> fromRawValue(const QString& raw);
// The sidebar text (a French key; "Power Mode", "Prompts" and "Tirn Helper" stay English).
QString title(SidebarSection section);
// The symbol drawn before the title.
QString systemImage(SidebarSection section);

} // namespace sidebar_section
} // namespace tirn
