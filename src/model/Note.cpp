/*
 * Maps a note's fields to its table, gives a new note its identity and dates, and picks the text
 * that stands for it in lists. Both constructors share the default one, which draws the random
 * identifiers. The member displayTitle hands the note's own fields to the static one, so a caller
 * that holds only the two strings gets the same answer. That one scans the content by line breaks
 * and blanks, using the two helpers here, and copies text only once the bounds are known.
 */
#include "model/Note.h"

#include "base/Clock.h"
#include "base/Localization.h"
#include "base/MarkdownText.h"
#include "base/RandomUuid.h"

namespace tirn {

namespace {

// A carriage return and a line feed count as two breaks. That does no harm in displayTitle, which
// skips a whole run of breaks before the first line.
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// White space that is not a line break: tabs and every kind of space.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

const RecordType& Note::recordType()
{
    static const RecordType type =
        RecordType::define<Note>("Note",
                                 {
                                     column("id", &Note::id, ColumnOption::indexed),
                                     column("title", &Note::title, ColumnOption::searchable),
                                     column("content", &Note::content, ColumnOption::searchable),
                                     column("isFavorite", &Note::isFavorite),
                                     column("createdAt", &Note::createdAt),
                                     column("updatedAt", &Note::updatedAt),
                                     column("lastEditedDeviceID", &Note::lastEditedDeviceID),
                                     column("lastEditedDeviceName", &Note::lastEditedDeviceName),
                                     column("assistantTranscriptJSON", &Note::assistantTranscriptJSON),
                                     column("recordingModeID", &Note::recordingModeID),
                                     column("dedupSalt", &Note::dedupSalt),
                                     column("contentBeforeTransform", &Note::contentBeforeTransform),
                                     column("contentBeforeTransformDate", &Note::contentBeforeTransformDate),
                                     column("contentAfterTransform", &Note::contentAfterTransform),
                                 },
                                 // The notes page's order: favourites first, then the latest change.
                                 {{QStringLiteral("isFavorite"), QStringLiteral("updatedAt")}});
    return type;
}

Note::Note() : id(RandomUuid::make()), createdAt(Clock::now()), updatedAt(Clock::now()), dedupSalt(RandomUuid::make())
{
}

// The default constructor has already drawn id and dedupSalt; only the caller's fields and the two
// dates are set here.
Note::Note(const QString& t, const QString& c, bool favorite) : Note()
{
    title = t;
    content = c;
    isFavorite = favorite;
    createdAt = Clock::now();
    updatedAt = Clock::now();
}

QString Note::displayTitle() const
{
    return displayTitle(title, content);
}

QString Note::displayTitle(const QString& title, const QString& content)
{
    if (!title.isEmpty())
        return MarkdownText::plainText(title);

    // Example: for "\n\n  Milk \nEggs", start stops at 2 and end at 9, and trimming moves them to
    // 4 and 8, which leaves "Milk".
    qsizetype start = 0;
    while (start < content.size() && isLineBreak(content[start]))
        ++start;
    qsizetype end = start;
    while (end < content.size() && !isLineBreak(content[end]))
        ++end;
    while (start < end && isBlank(content[start]))
        ++start;
    while (end > start && isBlank(content[end - 1]))
        --end;
    // A first line of blanks only ends with start equal to end, so the fallback is used without
    // looking at later lines.
    if (start < end)
        return MarkdownText::plainText(content.mid(start, end - start));
    return Localization::text(QStringLiteral("New note"));
}

} // namespace tirn
