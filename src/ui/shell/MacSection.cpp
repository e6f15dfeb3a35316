/*
 * Keeps the sections' texts in one constant table and answers each lookup from it. Going from a
 * section to its texts is an index by enum value; going from a raw value back to a section is a
 * scan of the rows.
 */
#include "ui/shell/MacSection.h"

namespace tirn::mac_section {

namespace {

struct SectionInfo {
    MacSection section;
    const char* raw;
    const char* title;
    const char* symbol;
};

// Rows must stand in enum order: powerMode has the value 4, so infos[4] must be its row. A row
// left out would still compile, with a zeroed one added at the end and the sections after the gap
// reading their neighbour's texts.
constexpr std::array<SectionInfo, 12> infos = {{
    {MacSection::dictation, "dictation", "Dictée", "mic.fill"},
    {MacSection::history, "history", "Historique", "clock.arrow.circlepath"},
    {MacSection::notes, "notes", "Notes", "note.text"},
    {MacSection::modes, "modes", "Modes", "slider.horizontal.3"},
    {MacSection::powerMode, "powerMode", "Power Mode", "bolt.fill"},
    {MacSection::tirnHelper, "tirnHelper", "Tirn Helper", "iphone.and.arrow.forward"},
    {MacSection::dictionary, "dictionary", "Dictionnaire", "character.book.closed.fill"},
    {MacSection::prompts, "prompts", "Prompts", "text.badge.star"},
    {MacSection::learning, "learning", "Apprentissage", "graduationcap"},
    {MacSection::stats, "stats", "Statistiques", "chart.bar.xaxis"},
    {MacSection::models, "models", "Modèles", "square.and.arrow.down.on.square"},
    {MacSection::settings, "settings", "Réglages", "gearshape"},
}};

const SectionInfo& info(MacSection section) { return infos[static_cast<size_t>(section)]; }

} // namespace

const std::array<MacSection, 12>& allCases()
{
    // Filled on the first call and kept, so the reference returned stays valid for later callers.
    static const std::array<MacSection, 12> cases = [] {
        std::array<MacSection, 12> result{};
        for (size_t i = 0; i < infos.size(); ++i)
            result[i] = infos[i].section;
        return result;
    }();
    return cases;
}

QString rawValue(MacSection section) { return QString::fromLatin1(info(section).raw); }

std::optional<MacSection> fromRawValue(const QString& raw)
{
    for (const auto& i : infos) {
        if (raw == QLatin1String(i.raw))
            return i.section;
    }
    // No row matched: "History" ends here, since the raw value is "history".
    return std::nullopt;
}

// Titles hold accents, so they are read as UTF-8; as Latin-1 the "è" of "Modèles" would become two
// characters. The raw values and symbols are plain ASCII.
QString title(MacSection section) { return QString::fromUtf8(info(section).title); }

QString systemImage(MacSection section) { return QString::fromLatin1(info(section).symbol); }

} // namespace tirn::mac_section
