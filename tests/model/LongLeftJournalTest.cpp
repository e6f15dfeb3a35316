// A journal an ended run left, too long for the open, whose long texts it wrote as changes: of a
// note typed into, from a write of the journal and from the text the store holds; of a dictation,
// from a write a page of entries before, itself a change, and of another from the text the store
// holds. The open shows both notes whole at once, and the store then holds every text whole, each
// dictation once, and the journal goes.
#include "StoreFixtures.h"
#include "base/SqliteDatabase.h"
#include "model/journal/UserWriteFile.h"
#include "model/journal/UserWriteJournal.h"
#include "model/journal/UserWriteSplices.h"
#include "model/store/StoreIdentity.h"
#include "support/Await.h"

#include <QFileInfo>

namespace tirn {
namespace {

using namespace std::chrono_literals;

// Dictations beside the changes, for a journal longer than the open writes, a page and more of
// entries.
constexpr int fillers = 320;

// Each line carries its number, so no two lines are alike and a change put back at the wrong place
// shows in the comparison. The last line is kept whole, so the text can run a little past `size`.
QString longText(const QString& line, qsizetype size)
{
    QString text;
    for (int n = 0; text.size() < size; ++n)
        text += QStringLiteral("%1 %2\n").arg(line).arg(n);
    return text;
}

// `name` has to be a column of the type: the result is used unchecked as an index into the encoded
// values.
size_t columnOf(const RecordType& type, const char* name)
{
    return size_t(type.columnIndex(QString::fromLatin1(name)));
}

// A write of `text` into `column` of the stored record `record`.
UserWrite textWrite(const PersistentModel& record, const RecordType& type, size_t column, const QString& text)
{
    // Encoded for the id alone. The new text comes from the argument and the record is left as it
    // was saved, so its own text can still serve as the base the store holds.
    const std::vector<SqlValue> values = type.encode(record);
    return UserWrite{UserWrite::Kind::update,
                     &type,
                     values[columnOf(type, "id")],
                     record.persistentModelID().rowID,
                     {column},
                     {text},
                     {},
                     false};
}

UserWrite insertOf(const PersistentModel& record, const RecordType& type)
{
    // An insert carries every column, in the order encode gives them, so that columns and values
    // run in parallel. Its row is 0, as the store has given it none yet.
    std::vector<SqlValue> values = type.encode(record);
    UserWrite insert{UserWrite::Kind::insert, &type, values[columnOf(type, "id")], 0, {}, values, {}, false};
    for (size_t i = 0; i < values.size(); ++i)
        insert.columns.push_back(i);
    return insert;
}

// The change of `base` into `text` that inserts `inserted` at `offset`.
UserWriteFile::Splice spliceOf(qint64 sequence, size_t column, qint64 baseSequence, const QString& base, qint64 offset,
                               const QString& inserted)
{
    // `base` must be exactly the text that entry `baseSequence` wrote, or the store's own text
    // when that is 0, because its digest goes into the splice. `offset` counts in `base`, before
    // the insertion.
    UserWriteFile::Splice splice;
    splice.sequence = sequence;
    splice.column = column;
    splice.baseSequence = baseSequence;
    splice.offset = offset;
    splice.inserted = inserted;
    splice.baseDigest = UserWriteSplices::digestOf(base);
    return splice;
}

QString insertedAt(const QString& base, qint64 offset, const QString& inserted)
{
    // Builds the expected text apart from the splices, with the same offset and insertion that
    // each splice is given.
    return base.left(offset) + inserted + base.mid(offset);
}

} // namespace

TEST(LongLeftJournalTest, ItsNotesAndDictationsWrittenAsChangesComeBackWhole)
{
    const QString path = test::storePath(QStringLiteral("long-left.store"));
    const RecordType& notes = Note::recordType();
    const RecordType& dictations = Transcription::recordType();
    const size_t content = columnOf(notes, "content");
    const size_t text = columnOf(dictations, "text");
    auto first = std::make_shared<Note>(QStringLiteral("Une"), longText(QStringLiteral("note une"), 40'000), false);
    auto second = std::make_shared<Note>(QStringLiteral("Deux"), longText(QStringLiteral("note deux"), 40'000), false);
    auto edited = test::dictation(longText(QStringLiteral("dictée revue"), 40'000));
    auto other = test::dictation(longText(QStringLiteral("autre dictée"), 40'000));
    QString identity;
    {
        // The store is filled and closed before a journal is written beside it by hand. Its
        // identity is read here because the journal's file is made with it.
        auto container = test::openNotesStore(path);
        ASSERT_TRUE(container);
        for (const std::shared_ptr<PersistentModel>& record :
             std::vector<std::shared_ptr<PersistentModel>>{first, second, edited, other})
            container->mainContext().insert(record);
        ASSERT_TRUE(container->mainContext().save().has_value());
        auto read = StoreIdentity::read(container->database(0));
        ASSERT_TRUE(read.has_value());
        identity = *read;
    }

    // What the ended run wrote, and the texts it made.
    const QString firstTyped = first->content + QStringLiteral(" un");
    const QString firstThen = insertedAt(firstTyped, 100, QStringLiteral("[clé]"));
    const QString secondThen = insertedAt(second->content, 200, QStringLiteral("[touche]"));
    const QString editedTyped = edited->text + QStringLiteral(" revue");
    const QString editedNext = insertedAt(editedTyped, 10, QStringLiteral("[a]"));
    // The offset counts in the text that already has "[a]" at 10 to 12, so 20 here is position 17
    // of editedTyped. Applied to any text but editedNext, the change would land elsewhere.
    const QString editedThen = insertedAt(editedNext, 20, QStringLiteral("[b]"));
    const QString otherThen = insertedAt(other->text, 30, QStringLiteral("[c]"));
    std::vector<UserWriteEntry> entries;
    auto add = [&entries](UserWrite write) {
        // Sequences start at 1, which leaves 0 free to name the store's text as a base.
        entries.push_back({qint64(entries.size()) + 1, 0, {std::move(write)}});
        return entries.back().sequence;
    };
    // The order fixes the sequences: the first three entries are 1 to 3, the fillers 4 to 323, and
    // the last four 324 to 327. That puts editedLast 322 entries after the change it builds on.
    const qint64 firstWhole = add(textWrite(*first, notes, content, firstTyped));
    const qint64 editedWhole = add(textWrite(*edited, dictations, text, editedTyped));
    const qint64 editedChange = add(textWrite(*edited, dictations, text, editedNext));
    // 320 texts of at least 16,000 characters make over five million characters, which is what
    // carries the journal past the length checked below.
    for (int i = 0; i < fillers; ++i)
        add(insertOf(*test::dictation(longText(QStringLiteral("dictée %1").arg(i), 16'000)), dictations));
    const qint64 firstChange = add(textWrite(*first, notes, content, firstThen));
    const qint64 editedLast = add(textWrite(*edited, dictations, text, editedThen));
    const qint64 otherChange = add(textWrite(*other, dictations, text, otherThen));
    const qint64 secondChange = add(textWrite(*second, notes, content, secondThen));
    UserWriteFile::Change change;
    // Pointers are taken only once every entry is added, since growing the vector could move the
    // entries. `entries` has to outlive the write.
    for (const UserWriteEntry& entry : entries)
        change.added.push_back(&entry);
    // Only these five entries get a splice. The first write of each chain, firstWhole and
    // editedWhole, has none, so that the journal itself holds a full text to start from.
    change.splices = {
        spliceOf(editedChange, text, editedWhole, editedTyped, 10, QStringLiteral("[a]")),
        spliceOf(firstChange, content, firstWhole, firstTyped, 100, QStringLiteral("[clé]")),
        // A page of entries after its base, itself a change.
        spliceOf(editedLast, text, editedChange, editedNext, 20, QStringLiteral("[b]")),
        // From the texts the store holds.
        spliceOf(otherChange, text, 0, other->text, 30, QStringLiteral("[c]")),
        spliceOf(secondChange, content, 0, second->content, 200, QStringLiteral("[touche]")),
    };
    // The entries of this journal that a splice above builds on. The two changes made from the
    // store's text have no entry to name here.
    change.bases = {{firstWhole, 0}, {editedWhole, 0}, {editedChange, 0}};
    QString left;
    {
        UserWriteFile journal(path, identity);
        ASSERT_TRUE(journal.write(change).has_value());
        left = journal.path();
        // Closed with its file left in the folder, as an ended run leaves it.
        journal.close(false);
    }
    // Without this, a shorter journal could be written by the open itself, and the test would pass
    // without touching the path it is for.
    ASSERT_GT(UserWriteFile::bytesOfJournals(path), ModelContainer::leftWritesAtTheOpen)
        << "too long for the open to write";

    auto opened = ModelContainer::open(test::notesStoreFile(path), ModelContainer::WhileHeld::readMeanwhile);
    ASSERT_TRUE(opened.has_value());
    std::shared_ptr<ModelContainer> container = *opened;
    container->keepUserWrites();
    // Fetched before any wait, so the notes must be whole even if the store has not taken the
    // journal yet.
    auto firstShown = container->mainContext().fetchByID<Note>(first->id);
    auto secondShown = container->mainContext().fetchByID<Note>(second->id);
    ASSERT_TRUE(firstShown && secondShown);
    // Compared inside EXPECT_TRUE, so that a failure does not print two texts of 40,000
    // characters.
    EXPECT_TRUE(firstShown->content == firstThen) << "the note typed into from the journal's text, whole at once";
    EXPECT_TRUE(secondShown->content == secondThen) << "and from the store's";

    ASSERT_TRUE(test::spinUntil([&] { return !QFileInfo::exists(left); }, 60s))
        << "the ended run's journal goes once the store holds it";
    // The container is stopped and let go before the reader opens, so what follows is read from
    // the store's file and not from objects the first context still holds.
    container->userWrites()->stop();
    container.reset();
    auto reader = ModelContainer::openReader(test::notesStoreFile(path));
    ASSERT_TRUE(reader.has_value());
    ModelContext& stored = (*reader)->mainContext();
    auto firstStored = stored.fetchByID<Note>(first->id);
    auto secondStored = stored.fetchByID<Note>(second->id);
    auto editedStored = stored.fetchByID<Transcription>(edited->id);
    auto otherStored = stored.fetchByID<Transcription>(other->id);
    ASSERT_TRUE(firstStored && secondStored && editedStored && otherStored);
    EXPECT_TRUE(firstStored->content == firstThen);
    EXPECT_TRUE(secondStored->content == secondThen);
    // Entry 325 builds on 3, and 3 on 2, so both insertions and the typed ending must be there.
    EXPECT_TRUE(editedStored->text == editedThen) << "from a change a page before, made whole from the journal";
    EXPECT_TRUE(otherStored->text == otherThen) << "from the store's text";
    // The fillers plus `edited` and `other`, 322 in all: an entry taken twice or lost changes the
    // count.
    EXPECT_EQ(stored.fetchOrNone<Transcription>().size(), size_t(fillers + 2)) << "each dictation, once";
    EXPECT_EQ(stored.fetchOrNone<Note>().size(), size_t(2)) << "no text kept apart in a note of its own";
}

} // namespace tirn
