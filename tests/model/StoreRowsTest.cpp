// Reads by row number, and held objects following rows another connection wrote.
#include "StoreFixtures.h"
#include "base/SqliteDatabase.h"
#include "model/Note.h"

using namespace tirn;
using namespace tirn::test;

namespace {

// Asks for five row numbers in reverse order and expects three objects in the order they were
// inserted: saved[1] is marked for deletion, 999999 names no row, and the order of the request
// does not carry over to the result.
TEST(StoreRows, FetchRowsLeavesOutMissingAndPendingDeletedRowsAndKeepsUnsavedWork)
{
    auto container = openStore(storePath(QStringLiteral("rows.store")));
    ModelContext& context = container->mainContext();
    std::vector<std::shared_ptr<Transcription>> saved;
    for (int i = 0; i < 4; ++i) {
        saved.push_back(dictation(QStringLiteral("ligne %1").arg(i)));
        context.insert(saved.back());
    }
    ASSERT_TRUE(context.save().has_value());
    // Row numbers are collected only after the save, because it is the save that gives each new
    // object its row.
    std::vector<qint64> rows;
    for (const auto& t : saved)
        rows.push_back(t->persistentModelID().rowID);
    // Neither this removal nor the edit below is saved, so the file still holds four rows with
    // their first texts. The fetch has to weigh the file against the pending work in the context.
    context.remove(saved[1]);
    saved[2]->text = QStringLiteral("modifiée");
    auto found = context.fetchRows(Transcription::recordType(), {rows[3], rows[2], rows[1], rows[0], 999999});
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 3u);
    // Compares addresses, not contents: the fetch must hand back the object already held for the
    // row, never a second copy of it.
    EXPECT_EQ(found->at(0).get(), saved[0].get());
    EXPECT_EQ(found->at(1).get(), saved[2].get());
    EXPECT_EQ(static_cast<Transcription&>(*found->at(1)).text, QStringLiteral("modifiée"));
    EXPECT_EQ(found->at(2).get(), saved[3].get());
}

// Each of the three records covers one case: changed only by the other connection, changed on both
// sides, and deleted by the other connection.
TEST(StoreRows, RefreshUnchangedFollowsAnotherConnectionsWrites)
{
    const QString path = storePath(QStringLiteral("refresh.store"));
    auto mine = openStore(path);
    // A second container on the same path has its own context and its own objects, so its writes
    // can reach the objects held here only through the file.
    auto other = openStore(path);
    ModelContext& context = mine->mainContext();
    auto kept = dictation(QStringLiteral("gardée"));
    auto edited = dictation(QStringLiteral("éditée"));
    auto gone = dictation(QStringLiteral("supprimée"));
    for (const auto& t : {kept, edited, gone})
        context.insert(t);
    ASSERT_TRUE(context.save().has_value());

    // Another connection changes all three rows.
    auto theirs = other->mainContext().fetch<Transcription>();
    ASSERT_TRUE(theirs.has_value());
    for (const auto& t : *theirs) {
        if (t->text == QStringLiteral("supprimée"))
            other->mainContext().remove(t);
        else
            t->text += QStringLiteral(" ailleurs");
    }
    ASSERT_TRUE(other->mainContext().save().has_value());

    // Edited after the other save and before the refresh, so this object holds unsaved work while
    // its row in the file already reads "éditée ailleurs".
    edited->text = QStringLiteral("éditée ici");
    ASSERT_TRUE(context.refreshUnchanged({QStringLiteral("Transcription")}).has_value());
    EXPECT_EQ(kept->text, QStringLiteral("gardée ailleurs"));
    EXPECT_EQ(edited->text, QStringLiteral("éditée ici")); // unsaved work stays
    EXPECT_TRUE(gone->isDeleted());
    EXPECT_EQ(gone->modelContext(), nullptr);
    // Nothing of the object that went is written again.
    ASSERT_TRUE(context.save().has_value());
    // The kept and the edited record remain. A count of 3 would mean that the save had put the
    // deleted row back.
    EXPECT_EQ(*context.fetchCount<Transcription>(), 2);
}

} // namespace

namespace {

// One save of many new records of several kinds, interleaved: each object learns its own row,
// whatever number of rows a statement writes, and the search index finds every text.
TEST(StoreRows, ALargeSaveGivesEveryNewObjectItsOwnRow)
{
    // Opened by hand with two record types, because the records of one save must land in two
    // tables.
    auto container = ModelContainer::open({StoreConfiguration{QStringLiteral("test"),
                                                              storePath(QStringLiteral("many.store")),
                                                              {&Transcription::recordType(), &Note::recordType()},
                                                              {}}})
                         .value();
    ModelContext& context = container->mainContext();
    std::vector<std::shared_ptr<Transcription>> dictations;
    std::vector<std::shared_ptr<Note>> notes;
    // Long runs of one kind, then short ones, then single rows between the kinds.
    for (int i = 0; i < 253; ++i) {
        dictations.push_back(dictation(QStringLiteral("ligne numéro %1 kiwi").arg(i)));
        context.insert(dictations.back());
        // Gives 19 notes among 253 dictations: six at 203, 210, 217, 224, 231 and 238, then one
        // after every dictation from 240 to 252. The first note therefore follows a run of 204
        // dictations.
        if (i >= 240 || (i > 200 && i % 7 == 0)) {
            notes.push_back(std::make_shared<Note>(QStringLiteral("note %1").arg(i), QString(), false));
            context.insert(notes.back());
        }
    }
    ASSERT_TRUE(context.save().has_value());

    // A direct connection reads the file by rowid, past the objects held by the context. Since
    // every text and title carries its own number, two objects that had swapped rows would show up
    // here.
    auto db = SqliteDatabase::open(storePath(QStringLiteral("many.store"))).value();
    for (const auto& t : dictations) {
        const auto rows = db->query(QStringLiteral("SELECT text FROM \"Transcription\" WHERE rowid = ?"),
                                    {SqlValue(t->persistentModelID().rowID)});
        ASSERT_TRUE(rows.has_value());
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ(std::get<QString>(rows->front().front()), t->text);
    }
    for (const auto& n : notes) {
        const auto rows = db->query(QStringLiteral("SELECT title FROM \"Note\" WHERE rowid = ?"),
                                    {SqlValue(n->persistentModelID().rowID)});
        ASSERT_TRUE(rows.has_value());
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ(std::get<QString>(rows->front().front()), n->title);
    }
    // The word stands in each dictation and in no note, so a single row left out of the search
    // would bring the count below 253.
    FetchDescriptor<Transcription> search;
    search.where = {ColumnMatch::contains(QStringLiteral("text"), QStringLiteral("kiwi"))};
    EXPECT_EQ(context.fetchCount(search).value(), 253);
}

} // namespace
