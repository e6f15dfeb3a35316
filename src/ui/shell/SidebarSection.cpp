/*
 * Holds the fixed table of sidebar sections and answers lookups on it. Going from a section to its
 * texts indexes the table by the enum's value, while going from a raw value back to a section
 * searches it row by row.
 */
#include "ui/shell/SidebarSection.h"

namespace tirn::sidebar_section {

namespace {

struct SectionInfo {
    SidebarSection section;
    const char* raw;
    const char* title;
    const char* symbol;
};

// Rows must follow the enum's order, since lookups go by position: modes has the value 3 and reads
// the fourth row. A new section needs its row at the same place and the size raised here and in
// allCases.
constexpr std::array<SectionInfo, 12> infos = {{
    {SidebarSection::dictation, "dictation", "Dictée", "mic.fill"},
    {SidebarSection::history, "history", "Historique", "clock.arrow.circlepath"},
    {SidebarSection::notes, "notes", "Notes", "note.text"},
    {SidebarSection::modes, "modes", "Modes", "slider.horizontal.3"},
    {SidebarSection::powerMode, "powerMode", "Power Mode", "bolt.fill"},
    {SidebarSection::tirnHelper, "tirnHelper", "Tirn Helper", "iphone.and.arrow.forward"},
    {SidebarSection::dictionary, "dictionary", "Dictionnaire", "character.book.closed.fill"},
    {SidebarSection::prompts, "prompts", "Prompts", "text.badge.star"},
    {SidebarSection::learning, "learning", "Apprentissage", "graduationcap"},
    {SidebarSection::stats, "stats", "Statistiques", "chart.bar.xaxis"},
    {SidebarSection::models, "models", "Modèles", "square.and.arrow.down.on.square"},
    {SidebarSection::settings, "settings", "Réglages", "gearshape"},
}};

// No bounds check: the section must be one of the declared enumerators.
const SectionInfo& info(SidebarSection section)
{
    return infos[static_cast<size_t>(section)];
}

} // namespace

const std::array<SidebarSection, 12>& allCases()
{
    // Built from the table on the first call, so the list keeps its order.
    static const std::array<SidebarSection, 12> cases = [] {
        std::array<SidebarSection, 12> result{};
        for (size_t i = 0; i < infos.size(); ++i)
            result[i] = infos[i].section;
        return result;
    }();
    return cases;
}

QString rawValue(SidebarSection section)
{
    return QString::fromLatin1(info(section).raw);
}

std::optional<SidebarSection> fromRawValue(const QString& raw)
{
    for (const auto& i : infos) {
        if (raw == QLatin1String(i.raw))
            return i.section;
    }
    // Unknown, empty or differently cased text ends here: "notes" is found, "Notes" is not.
    return std::nullopt;
}

QString title(SidebarSection section)
{
    // Titles carry accents, as in "Dictée", so they are decoded as UTF-8; the raw values and
    // symbols are plain ASCII.
    return QString::fromUtf8(info(section).title);
}

QString systemImage(SidebarSection section)
{
    return QString::fromLatin1(info(section).symbol);
}

} // namespace tirn::sidebar_section
