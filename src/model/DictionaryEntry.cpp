/*
 * Builds dictionary entries, maps their fields to stored columns and turns pronunciations into one
 * comma-joined string and back. The trimming helpers serve the setter, the getter and the public
 * trimming function alike, so a form trimmed there can be compared with a stored item. Cleaning
 * happens on every read, which lets the constructor keep its input untouched.
 */
#include "model/DictionaryEntry.h"

#include "base/Clock.h"
#include "base/RandomUuid.h"

namespace tirn {

namespace {

// Spaces and tabs only: a line break inside a pronunciation is kept.
bool isSpaceOrTab(QChar c)
{
    // The category covers Unicode spaces such as the no-break space; a tab is a control character,
    // so it needs its own test.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Trimming stops at the first other character from each end: a tab, "ab", a space and a final line
// break lose only the tab, since the line break shields the space.
QString trimSpacesAndTabs(const QString& s)
{
    qsizetype begin = 0, end = s.size();
    // For an all-blank string begin reaches end, the second loop does not run, and the result is
    // empty.
    while (begin < end && isSpaceOrTab(s.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

QStringList cleaned(const QStringList& items)
{
    QStringList out;
    for (const QString& item : items) {
        const QString t = trimSpacesAndTabs(item);
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

} // namespace

QString DictionaryEntry::trimmedForm(const QString& text)
{
    return trimSpacesAndTabs(text);
}

// Members are initialised in declaration order, and createdAt is declared before updatedAt, so the
// copy reads a set value and both dates are identical.
DictionaryEntry::DictionaryEntry()
    : id(RandomUuid::make()), createdAt(Clock::now()), updatedAt(createdAt), dedupSalt(RandomUuid::make())
{
}

DictionaryEntry::DictionaryEntry(const QString& term_, const QStringList& pronunciations_,
                                 std::optional<QString> replacement_, std::optional<qint64> scopes_, bool isPinned_,
                                 std::optional<QString> note_, const QString& origin_)
    : DictionaryEntry()
{
    term = term_;
    // Joined without cleaning: {" a ", ""} is stored as " a ," and pronunciations() still returns
    // just "a".
    pronunciationsRaw = pronunciations_.join(QLatin1Char(','));
    replacement = std::move(replacement_);
    // Only an absent value takes the default; an explicit 0 is kept.
    scopesRaw = scopes_.value_or(DictionaryScope::defaultScopes);
    isPinned = isPinned_;
    note = std::move(note_);
    origin = origin_;
}

const RecordType& DictionaryEntry::recordType()
{
    using T = DictionaryEntry;
    // Built on the first call and then reused, so the type has one address, by which
    // ModelContainer recognises it.
    static const RecordType type = RecordType::define<T>("DictionaryEntry",
                                                         {
                                                             column("id", &T::id, ColumnOption::indexed),
                                                             column("term", &T::term),
                                                             column("pronunciationsRaw", &T::pronunciationsRaw),
                                                             column("replacement", &T::replacement),
                                                             column("scopesRaw", &T::scopesRaw),
                                                             column("isPinned", &T::isPinned),
                                                             column("usageCount", &T::usageCount),
                                                             column("createdAt", &T::createdAt),
                                                             column("lastUsedAt", &T::lastUsedAt),
                                                             column("note", &T::note),
                                                             column("updatedAt", &T::updatedAt),
                                                             column("lastEditedDeviceID", &T::lastEditedDeviceID),
                                                             column("lastEditedDeviceName", &T::lastEditedDeviceName),
                                                             column("origin", &T::origin),
                                                             column("dedupSalt", &T::dedupSalt),
                                                         });
    return type;
}

QStringList DictionaryEntry::pronunciations() const
{
    // Splitting an empty string yields one empty item, which the cleaning drops, so no
    // pronunciations gives an empty list.
    return cleaned(pronunciationsRaw.split(QLatin1Char(',')));
}

void DictionaryEntry::setPronunciations(const QStringList& items)
{
    pronunciationsRaw = cleaned(items).join(QLatin1Char(','));
}

} // namespace tirn
