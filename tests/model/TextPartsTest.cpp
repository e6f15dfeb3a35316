// A long note is kept by the store in parts, on a real store file: an edit rewrites the parts it
// touches only, the text reads back whole, a search finds a needle across a boundary, a long
// note of the earlier format opens, searches and is kept in parts from its next edit, and a
// deleted note leaves no part behind.
#include "model/store/TextParts.h"

#include "StoreFixtures.h"
#include "base/SqliteDatabase.h"
#include "model/SqlCodec.h"
#include "model/store/SearchText.h"
#include "model/store/TextPartLayout.h"
#include "support/Await.h"
#include "support/EarlierVersionStore.h"
#include "support/StoreWriteLock.h"

#include <QSet>

#include <functional>
#include <ostream>

namespace tirn {
namespace {

QString partedNoteText(qsizetype size)
{
    const QStringList words = {QStringLiteral("réunion"), QStringLiteral("budget"),   QStringLiteral("café"),
                               QStringLiteral("projet"),  QStringLiteral("Équipe"),   QStringLiteral("client"),
                               QStringLiteral("œuvre"),   QStringLiteral("livraison")};
    QString text;
    int line = 0;
    while (text.size() < size) {
        text += QStringLiteral("Ligne %1 :").arg(line);
        for (int w = 0; w < 11; ++w)
            text += QLatin1Char(' ') + words[(line * 3 + w) % words.size()];
        text += QLatin1Char('\n');
        ++line;
    }
    return text;
}

// The table name comes from TextParts itself, so the raw queries below look where the store
// writes. It is already quoted and goes into the SQL as it is.
QString partsTable()
{
    return SqliteDatabase::quoted(TextParts::tableName(Note::recordType(), QStringLiteral("content")));
}

// The parts of the store file's notes as stored: id, owner and text, in their order.
struct StoredNotePart {
    // Tells a part left alone from one written anew: the edit test compares the ids before and
    // after a save.
    qint64 id;
    // The same value for all the parts of one note; the rows of one note are put in order by
    // position within it.
    qint64 owner;
    QString text;
};

// Reads through a connection of its own, so it sees what a save has committed to the file and not
// what a context still holds in memory. With a single long note in the file, joining the texts in
// the order returned gives the note's content.
std::vector<StoredNotePart> storedNoteParts(const QString& path)
{
    auto raw = SqliteDatabase::open(path);
    EXPECT_TRUE(raw.has_value());
    std::vector<StoredNotePart> parts;
    auto rows =
        (*raw)->query(QStringLiteral("SELECT id, owner, text FROM %1 ORDER BY owner, position").arg(partsTable()));
    EXPECT_TRUE(rows.has_value());
    for (const auto& row : *rows)
        parts.push_back({std::get<qint64>(row[0]), std::get<qint64>(row[1]), std::get<QString>(row[2])});
    return parts;
}

// How the content column itself is stored, by SQLite's typeof: "blob" for a note kept in parts,
// "text" for one whose text is in its row. An empty string means that no row has this id. The id
// goes through SqlCodec so that it is compared in the form the store writes.
QString storedContentType(const QString& path, const QUuid& id)
{
    auto raw = SqliteDatabase::open(path);
    EXPECT_TRUE(raw.has_value());
    auto rows =
        (*raw)->query(QStringLiteral("SELECT typeof(content) FROM Note WHERE id = ?"), {SqlCodec<QUuid>::encode(id)});
    EXPECT_TRUE(rows.has_value());
    return rows->empty() ? QString() : std::get<QString>(rows->front().front());
}

QString contentReadAnew(const QString& path, const QUuid& id)
{
    auto reader = ModelContainer::openReader(test::notesStoreFile(path));
    EXPECT_TRUE(reader.has_value());
    auto note = (*reader)->mainContext().fetchByID<Note>(id);
    return note ? note->content : QStringLiteral("<none>");
}

// Counts through a new context rather than the one the test edits, so the notes loaded there don't
// stand in for stored ones. A fetch that fails gives -1, which equals no count a test expects.
qint64 notesHolding(ModelContainer& container, const QString& needle)
{
    FetchDescriptor<Note> d;
    d.where = {ColumnMatch::contains(QStringLiteral("content"), needle)};
    ModelContext fresh(container);
    return fresh.fetchCount(d).value_or(-1);
}

// One case of the edit test. The name also goes into the store file's name and the test's name, so
// it must be unique among the cases and made of ASCII letters, digits or underscores, as
// GoogleTest requires.
struct PartedEdit {
    const char* name;
    // Takes the whole text and returns the whole new one. The test assigns that to the note, with
    // no word of where the change lies.
    std::function<QString(const QString&)> edit;
    // At most this many characters of parts written anew.
    qsizetype mostRewritten;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PartedEdit. It makes a failure show the name of the case instead of the bytes of the struct.
void PrintTo(const PartedEdit& edit, std::ostream* os)
{
    *os << edit.name;
}

class TextPartsEditTest : public ::testing::TestWithParam<PartedEdit> {};

} // namespace

// Saves a note of a million characters, applies one edit, saves again and compares the parts on
// file before and after. The store file is named after the case, so the cases don't share one.
TEST_P(TextPartsEditTest, AnEditRewritesTheTouchedPartsOnlyAndReadsBackWhole)
{
    const PartedEdit& edit = GetParam();
    const QString path = test::storePath(QStringLiteral("parts-%1.store").arg(QLatin1String(edit.name)));
    auto container = test::openNotesStore(path);
    ASSERT_TRUE(container);
    ModelContext& context = container->mainContext();
    auto note = std::make_shared<Note>(QStringLiteral("Longue"), partedNoteText(1'000'000), false);
    context.insert(note);
    ASSERT_TRUE(context.save().has_value());
    EXPECT_EQ(storedContentType(path, note->id), QStringLiteral("blob"));
    const auto before = storedNoteParts(path);
    // With over a hundred parts, a limit of two or three target lengths can only be met when
    // nearly all of them are left alone.
    ASSERT_GT(before.size(), size_t(100));
    QSet<qint64> formerIDs;
    for (const auto& part : before)
        formerIDs.insert(part.id);

    note->content = edit.edit(note->content);
    ASSERT_TRUE(context.save().has_value());

    const auto after = storedNoteParts(path);
    qsizetype rewritten = 0;
    QString whole;
    for (const auto& part : after) {
        // The file holds one note, so a second owner would mean that parts were left under another
        // key.
        EXPECT_EQ(part.owner, after.front().owner);
        whole += part.text;
        // A part counts as rewritten when its id was not there before the edit; its whole length
        // is added, not just the characters that changed.
        if (!formerIDs.contains(part.id))
            rewritten += part.text.size();
    }
    EXPECT_LE(rewritten, edit.mostRewritten);
    // Joined in order, the parts must give the text exactly: a part lost, doubled or out of place
    // shows here, even when few characters were rewritten.
    EXPECT_EQ(whole, note->content);
    EXPECT_EQ(contentReadAnew(path, note->id), note->content);
}

// Each limit leaves room for the parts around the edit plus the text that is new. One typed
// character allows two target lengths and one more; the paste allows its 20'000 characters and
// three target lengths, which also cover the last line by which the filler runs over. The cut of
// 30'000 characters allows no more than three, since parts wholly inside it need no rewriting.
// Assigning an equal text must write nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Edits, TextPartsEditTest,
    ::testing::Values(PartedEdit{"KeyInTheMiddle",
                                 [](const QString& t) { return t.left(500'000) + QLatin1Char('x') + t.mid(500'000); },
                                 2 * TextPartLayout::targetLength + 1},
                      PartedEdit{"KeyAtTheEnd", [](const QString& t) { return t + QStringLiteral("fin"); },
                                 2 * TextPartLayout::targetLength},
                      PartedEdit{"KeyAtTheStart", [](const QString& t) { return QStringLiteral("D") + t; },
                                 2 * TextPartLayout::targetLength + 1},
                      PartedEdit{
                          "PasteInTheMiddle",
                          [](const QString& t) { return t.left(300'000) + partedNoteText(20'000) + t.mid(300'000); },
                          20'000 + 3 * TextPartLayout::targetLength},
                      PartedEdit{"CutAcrossParts", [](const QString& t) { return t.left(200'000) + t.mid(230'000); },
                                 3 * TextPartLayout::targetLength},
                      PartedEdit{"Unchanged", [](const QString& t) { return QString(t); }, 0}),
    [](const ::testing::TestParamInfo<PartedEdit>& info) { return std::string(info.param.name); });

// Parts are folded one by one, so the folded parts joined must equal the fold of the whole text;
// otherwise a search over parts would differ from one over the text.
TEST(TextParts, ALongTextCutIntoPartsFoldsAsAWhole)
{
    const QString text = partedNoteText(300'000) + QStringLiteral("Œufs brouillés, ÉTÉ");
    const auto pieces = TextPartLayout::split(text);
    ASSERT_GT(pieces.size(), size_t(10));
    QString joined, folded;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // The last piece holds what remains, so it may be shorter than the minimum, and no piece
        // follows it.
        if (i + 1 < pieces.size()) {
            EXPECT_GE(pieces[i].size(), TextPartLayout::shortest);
            // A combining accent such as U+0301 lies above 0x7F, so a piece that begins with ASCII
            // can't have been cut between a letter and its accent. The same holds for the second
            // half of a surrogate pair.
            EXPECT_LT(pieces[i + 1].front().unicode(), 0x80) << "part " << i + 1 << " begins before ASCII";
        }
        joined += pieces[i];
        folded += SearchText::folded(pieces[i]);
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(folded, SearchText::folded(text));
}

TEST(TextParts, ASearchFindsANeedleAcrossAPartBoundary)
{
    const QString path = test::storePath(QStringLiteral("parts-search.store"));
    auto container = test::openNotesStore(path);
    ASSERT_TRUE(container);
    ModelContext& context = container->mainContext();
    auto note = std::make_shared<Note>(QStringLiteral("Longue"), partedNoteText(400'000), false);
    auto other = std::make_shared<Note>(QStringLiteral("Courte"), QStringLiteral("Un café, une réunion."), false);
    context.insert(note);
    context.insert(other);
    ASSERT_TRUE(context.save().has_value());
    const auto parts = storedNoteParts(path);
    ASSERT_GT(parts.size(), size_t(3));
    // Offset in the note's text at which its third part begins. If the first two parts held 4'000
    // and 4'100 characters, it would be 8'100, and text.mid(boundary - 1, 2) would be the last
    // character of the second part and the first of the third.
    const qsizetype boundary = parts[0].text.size() + parts[1].text.size();
    // A reference, not a copy: once the note is edited below, text reads the new content.
    const QString& text = note->content;

    // What the search finds is what the rule of the records' own search holds.
    const auto holding = [&](const QString& needle) {
        // Each note adds 0 or 1, so the sum is the count a fetch should give. The notes are read
        // at each call, so the lambda can be used again after the edit.
        return qint64(SearchText::contains(note->content, needle))
            + qint64(SearchText::contains(other->content, needle));
    };
    // The first four straddle the boundary, from one character on each side to 1'500 on each side,
    // the second in capitals. The fifth starts like a real passage but ends in letters the text
    // lacks, so a match of its beginning alone must not count. "CAFE" and "oeuvre" need accents
    // and the œ folded, and "CAFE" is in both notes. The last is in neither.
    const QStringList needles = {text.mid(boundary - 1, 2),
                                 text.mid(boundary - 6, 12).toUpper(),
                                 text.mid(boundary - 300, 700),
                                 text.mid(boundary - 1500, 3000),
                                 text.mid(boundary - 6, 12) + QStringLiteral("zz"),
                                 QStringLiteral("CAFE"),
                                 QStringLiteral("oeuvre"),
                                 QStringLiteral("zèbre")};
    for (const QString& needle : needles) {
        EXPECT_EQ(notesHolding(*container, needle), holding(needle)) << needle.left(40).toStdString();
        // Keeps the comparison above from passing as 0 == 0 by mistake: a needle must be held by
        // some note, except the two meant to be absent, for which the added 1 makes up.
        EXPECT_GT(holding(needle) + qint64(needle.endsWith(QStringLiteral("zz")) || needle == QStringLiteral("zèbre")),
                  0);
    }

    // A word typed across the boundary since is found; what the edit replaced is not.
    note->content = text.left(boundary) + QStringLiteral("Zèbre") + text.mid(boundary);
    ASSERT_TRUE(context.save().has_value());
    // The word went in at the boundary, so the three characters before it are where they were. The
    // needle is in capitals and without the accent, so it matches only through the folded text.
    const QString across = text.mid(boundary - 3, 3) + QStringLiteral("ZEBRE");
    EXPECT_EQ(holding(across), 1);
    EXPECT_EQ(notesHolding(*container, across), 1);
    EXPECT_EQ(notesHolding(*container, text.mid(boundary - 6, 12)), holding(text.mid(boundary - 6, 12)));
}

TEST(TextParts, ALongNoteOfTheEarlierFormatOpensSearchesAndIsKeptInPartsFromItsNextEdit)
{
    const QString path = test::storePath(QStringLiteral("parts-earlier.store"));
    const QString longText = partedNoteText(300'000) + QStringLiteral("Girafe");
    QUuid id;
    {
        // The container lives in this block only, so it is gone before the file is rewritten
        // behind it. The id is kept outside to find the note again.
        auto container = test::openNotesStore(path);
        ASSERT_TRUE(container);
        auto note = std::make_shared<Note>(QStringLiteral("Longue"), QStringLiteral("courte"), false);
        id = note->id;
        container->mainContext().insert(note);
        ASSERT_TRUE(container->mainContext().save().has_value());
    }
    // The file as the earlier version left it: the text and its folded copy in the row, no tables
    // of parts.
    ASSERT_TRUE(test::keepNotesInTheirRows(path, longText));

    auto container = test::openNotesStore(path);
    ASSERT_TRUE(container);
    // Opening the file leaves the long text in its row; only the save further down moves it to
    // parts.
    EXPECT_EQ(storedContentType(path, id), QStringLiteral("text"));
    auto note = container->mainContext().fetchByID<Note>(id);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->content, longText);
    // The word stands once, after all the filler, so a search that looked at the beginning of the
    // text only would miss it.
    EXPECT_EQ(notesHolding(*container, QStringLiteral("GIRAFE")), 1);

    note->content += QStringLiteral(" et Zèbre");
    ASSERT_TRUE(container->mainContext().save().has_value());
    EXPECT_EQ(storedContentType(path, id), QStringLiteral("blob"));
    EXPECT_FALSE(storedNoteParts(path).empty());
    EXPECT_EQ(contentReadAnew(path, id), note->content);
    // The first needle runs from the old ending into the words just added, so it is found only if
    // the searched text was renewed with the edit. The last one comes from the filler, which must
    // still be searchable after the move to parts.
    for (const QString& needle : {QStringLiteral("girafe et zebre"), QStringLiteral("Girafe"), QStringLiteral("œuvre")})
        EXPECT_EQ(notesHolding(*container, needle), 1) << needle.toStdString();
}

TEST(TextParts, ANoteDeletedOrMadeShortLeavesNoPartBehind)
{
    const QString path = test::storePath(QStringLiteral("parts-delete.store"));
    auto container = test::openNotesStore(path);
    ASSERT_TRUE(container);
    ModelContext& context = container->mainContext();
    // Each long note ends in a word of its own, so the searches at the end can tell which note was
    // found.
    auto deleted =
        std::make_shared<Note>(QStringLiteral("Supprimée"), partedNoteText(200'000) + QStringLiteral("Lynx"), false);
    auto shortened =
        std::make_shared<Note>(QStringLiteral("Raccourcie"), partedNoteText(200'000) + QStringLiteral("Ours"), false);
    context.insert(deleted);
    context.insert(shortened);
    ASSERT_TRUE(context.save().has_value());
    ASSERT_FALSE(storedNoteParts(path).empty());

    // The removal and the shortening go into one save, which must clear the parts of both notes.
    context.remove(deleted);
    shortened->content = QStringLiteral("Plus qu'un ours");
    ASSERT_TRUE(context.save().has_value());
    // The whole table is read, without a filter on the owner, so parts left by either note would
    // show.
    EXPECT_TRUE(storedNoteParts(path).empty());
    EXPECT_EQ(storedContentType(path, shortened->id), QStringLiteral("text"));
    EXPECT_EQ(contentReadAnew(path, shortened->id), shortened->content);
    // "lynx" went with the deleted note, and "réunion" was only in the filler of the two texts.
    // "OURS" is still found once, now through the short text in its row.
    EXPECT_EQ(notesHolding(*container, QStringLiteral("lynx")), 0);
    EXPECT_EQ(notesHolding(*container, QStringLiteral("OURS")), 1);
    EXPECT_EQ(notesHolding(*container, QStringLiteral("réunion")), 0);
}

// Computes the derived values from the record in memory, empties their columns in the file, and
// expects the next opening to fill in the same values, although the text read back then is a long
// one.
TEST(TextParts, TheDerivedValuesAnUpgradeMakesCountALongTextWhole)
{
    const QString path = test::storePath(QStringLiteral("parts-derived.store"));
    QString text;
    // Four characters at a time reach 100'000 exactly, so the text has 25'000 words.
    while (text.size() < 100'000)
        text += QStringLiteral("mot ");
    auto dictation = test::dictation(text);
    std::vector<SqlValue> expected;
    for (const auto& d : Transcription::recordType().derivedColumns())
        expected.push_back(d.compute(*dictation));
    {
        auto container = test::openStore(path);
        ASSERT_TRUE(container);
        container->mainContext().insert(dictation);
        ASSERT_TRUE(container->mainContext().save().has_value());
    }
    {
        // Values of a newer version's rules, which the file lacks.
        auto raw = SqliteDatabase::open(path);
        ASSERT_TRUE(raw.has_value());
        for (const auto& d : Transcription::recordType().derivedColumns())
            ASSERT_TRUE((*raw)->exec(QStringLiteral("UPDATE Transcription SET %1 = NULL")
                                         .arg(SqliteDatabase::quoted(RecordType::derivedColumn(d)))));
    }
    auto container = test::openStore(path);
    ASSERT_TRUE(container);
    // The values are made after open has returned, so the columns may still be NULL until
    // upgrading ends.
    ASSERT_TRUE(test::spinUntil([&] { return !container->upgrading(0); }, std::chrono::seconds(30)));
    auto raw = SqliteDatabase::open(path);
    ASSERT_TRUE(raw.has_value());
    size_t i = 0;
    for (const auto& d : Transcription::recordType().derivedColumns()) {
        auto rows = (*raw)->query(
            QStringLiteral("SELECT %1 FROM Transcription").arg(SqliteDatabase::quoted(RecordType::derivedColumn(d))));
        ASSERT_TRUE(rows.has_value() && !rows->empty());
        // The loop goes through derivedColumns in the order in which expected was filled, so i
        // keeps the two in step. The table holds a single record, hence the first row.
        EXPECT_EQ(rows->front().front(), expected[i++]) << d.name.toStdString();
    }
}

// The earlier version's file, held by another program when this version first opens it: it is
// read as it is meanwhile, and a search finds its notes, short or long.
TEST(TextParts, AnEarlierVersionsFileHeldByAnotherProgramIsSearchedMeanwhile)
{
    const QString path = test::storePath(QStringLiteral("parts-earlier-held.store"));
    const QString longText = partedNoteText(100'000) + QStringLiteral("Girafe");
    {
        auto container = test::openNotesStore(path);
        ASSERT_TRUE(container);
        // The note is saved with an empty content; the long text is put into its row afterwards,
        // in the earlier format.
        container->mainContext().insert(std::make_shared<Note>(QStringLiteral("Longue"), QString(), false));
        ASSERT_TRUE(container->mainContext().save().has_value());
    }
    ASSERT_TRUE(test::keepNotesInTheirRows(path, longText));

    // Taken only after the file has been put into the earlier format, which needs to write to it,
    // and before the opening under test.
    test::StoreWriteLock lock(path);
    ASSERT_TRUE(lock.take());
    auto opened = ModelContainer::open({test::notesStoreFile(path)}, ModelContainer::WhileHeld::readMeanwhile);
    ASSERT_TRUE(opened) << qPrintable(opened.error().message);
    ModelContainer& container = **opened;
    // Makes sure that the searches below run while the file is still held, and not after an
    // ordinary opening.
    ASSERT_TRUE(container.heldByAnotherWriter());
    for (const QString& needle : {QStringLiteral("GIRAFE"), QStringLiteral("ligne 7 :"), QStringLiteral("œuvre")})
        EXPECT_EQ(notesHolding(container, needle), 1) << needle.toStdString();
    lock.release();
}

} // namespace tirn
