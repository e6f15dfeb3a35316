/*
 * Checks the title shown for a note and the values a new note starts with. The title comes from
 * the note's own title, else from the first non-empty line of its content, else from a text in the
 * interface's language, with Markdown markers removed while styling is on. The language, the
 * styling setting and the clock are shared by the whole process, so a test sets them before it
 * asks for a title or makes a note.
 */
#include "model/Note.h"

#include "base/Clock.h"
#include "base/SettingsSuite.h"

#include <gtest/gtest.h>

namespace tirn {

TEST(NoteTest, DisplayTitleCases)
{
    // The fallback title is translated, so the language is fixed before the cases that expect "New
    // note".
    SettingsSuite::standard().setString(QStringLiteral("murmelbrook.appLanguageChoice"), QStringLiteral("en"));
    struct Case {
        const char* label;
        QString title;
        QString content;
        QString expected;
    };
    // Only empty lines are skipped when looking for the first line. "\n\n  Une phrase ici" gives
    // "Une phrase ici", but "   \nmot" stops at the three spaces, which trim to nothing, so the
    // fallback is shown and "mot" is never reached. A title of spaces counts as a title and is not
    // trimmed.
    const Case cases[] = {
        {"title as is", QStringLiteral("Courses"), QStringLiteral("lait"), QStringLiteral("Courses")},
        {"bold title loses its markers", QStringLiteral("**Important**"), {}, QStringLiteral("Important")},
        {"heading title", QStringLiteral("# Plan"), {}, QStringLiteral("Plan")},
        {"three spaces stay", QStringLiteral("   "), QStringLiteral("texte"), QStringLiteral("   ")},
        {"first non-empty line trimmed",
         {},
         QStringLiteral("\n\n  Une phrase ici \t\nsuite"),
         QStringLiteral("Une phrase ici")},
        {"blank first line hides the rest", {}, QStringLiteral("   \nmot"), QStringLiteral("New note")},
        {"empty", {}, {}, QStringLiteral("New note")},
        {"only newlines", {}, QStringLiteral("\n\r\n\x2029"), QStringLiteral("New note")},
        {"carriage return ends the line", {}, QStringLiteral("un\rdeux"), QStringLiteral("un")},
        {"line separator ends the line", {}, QString::fromUtf16(u"un\u2028deux"), QStringLiteral("un")},
        {"no-break spaces trimmed", {}, QString::fromUtf16(u"\u00A0\u2003mot\u00A0"), QStringLiteral("mot")},
        {"first line Markdown removed", {}, QStringLiteral("## Titre *doux*\ncorps"), QStringLiteral("Titre doux")},
        {"list item gets a bullet", {}, QStringLiteral("- achat"), QString::fromUtf16(u"\u2022 achat")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Note::displayTitle(c.title, c.content), c.expected) << c.label;
    SettingsSuite::standard().setString(QStringLiteral("murmelbrook.appLanguageChoice"), QStringLiteral("fr-CA"));
    EXPECT_EQ(Note::displayTitle({}, {}), QStringLiteral("Nouvelle note")) << "the French interface";
    // Removed, not set back to "en", so no language choice stays behind in the settings.
    SettingsSuite::standard().remove(QStringLiteral("murmelbrook.appLanguageChoice"));
}

TEST(NoteTest, DisplayTitleKeepsMarkersWhenStylingIsOff)
{
    SettingsSuite::standard().setBoolean(QStringLiteral("markdownStylingEnabled"), false);
    Note n(QStringLiteral("**Important**"), {}, false);
    EXPECT_EQ(n.displayTitle(), QStringLiteral("**Important**"));
}

TEST(NoteTest, NewNoteHasItsDefaults)
{
    const QDateTime now(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC);
    // The clock stands still while the note is made, so createdAt can be compared exactly; the
    // override ends right after, before the checks.
    Clock::setOverride([now] { return now; });
    const Note n(QStringLiteral("t"), QStringLiteral("c"), true);
    Clock::clearOverride();
    EXPECT_TRUE(n.isFavorite);
    EXPECT_EQ(n.createdAt, now);
    // updatedAt is only required not to be earlier than createdAt.
    EXPECT_LE(n.createdAt, n.updatedAt);
    EXPECT_FALSE(n.assistantTranscriptJSON || n.recordingModeID || n.contentBeforeTransform
                 || n.contentBeforeTransformDate || n.contentAfterTransform);
    // Two separate identifiers: the salt must not simply repeat the note's id.
    EXPECT_NE(n.id, n.dedupSalt);
}

} // namespace tirn
