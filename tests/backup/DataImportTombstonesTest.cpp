// Importing deletions into a real store file: which records a document's tombstones delete and
// which edits outlive them.
#include "DataImportFixture.h"

using namespace tirn;
using namespace tirn::test;

namespace {

TEST_F(DataImportTest, TombstonesAgainstEdits)
{
    const QUuid atDeletion = QUuid::createUuid();
    const QUuid afterDeletion = QUuid::createUuid();
    auto edited = std::make_shared<Note>(QStringLiteral("Courses"), QStringLiteral("lait"), false);
    edited->updatedAt = importT0.addSecs(1);
    auto unedited = std::make_shared<Note>(QStringLiteral("Vieille"), QStringLiteral("x"), false);
    unedited->updatedAt = importT0;
    auto prompt = std::make_shared<PromptPreset>(QStringLiteral("P"), QStringLiteral("p"), 0);
    prompt->updatedAt = importT0;
    for (const std::shared_ptr<PersistentModel>& r :
         std::initializer_list<std::shared_ptr<PersistentModel>>{edited, unedited, prompt})
        context().insert(r);
    context().insert(std::make_shared<PromptVersion>(prompt->id, QStringLiteral("v1"), QStringLiteral("a"),
                                                     PromptVersion::Origin::edit));
    ASSERT_TRUE(context().save().has_value());
    deleteDebugLog();

    BackupPayload p;
    p.tombstones = std::vector<TombstoneDTO>{};
    for (const QUuid& id : {atDeletion, afterDeletion, edited->id, unedited->id, prompt->id})
        p.tombstones->push_back({id, QStringLiteral("note"), importT0});
    p.prompts = {promptEntry(atDeletion, QStringLiteral("à la suppression"), importT0),
                 promptEntry(afterDeletion, QStringLiteral("après"), importT0.addSecs(1))};
    const auto summary = DataBackup::apply(p, context());
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->prompts, 1);
    EXPECT_FALSE(byID<PromptPreset>(atDeletion));
    EXPECT_TRUE(byID<PromptPreset>(afterDeletion));
    EXPECT_TRUE(byID<Note>(edited->id));
    EXPECT_FALSE(byID<Note>(unedited->id));
    EXPECT_FALSE(byID<PromptPreset>(prompt->id));
    EXPECT_EQ(count<PromptVersion>(), 0);
    EXPECT_EQ(count<DeletionTombstone>(), 5);
    EXPECT_TRUE(readDebugLog().contains(
        QStringLiteral("APP delete-vs-édition : « Courses » conservée (édition postérieure à la suppression)")));

    // Deleted again, after the edit that kept it: the later deletion is the one that counts
    // (the stored tombstone moves to it) and the note goes. An earlier one changes nothing.
    const auto deletedAt = [&](const QUuid& id) {
        const auto all = context().fetch<DeletionTombstone>().value();
        for (const auto& t : all)
            if (t->recordID == id)
                return t->deletedAt;
        return QDateTime();
    };
    BackupPayload earlier;
    earlier.tombstones = std::vector<TombstoneDTO>{{edited->id, QStringLiteral("note"), importT0.addDays(-1)}};
    ASSERT_TRUE(DataBackup::apply(earlier, context()).has_value());
    EXPECT_TRUE(byID<Note>(edited->id));
    EXPECT_EQ(deletedAt(edited->id), importT0);
    BackupPayload later;
    later.tombstones = std::vector<TombstoneDTO>{{edited->id, QStringLiteral("note"), importT0.addDays(1)}};
    ASSERT_TRUE(DataBackup::apply(later, context()).has_value());
    EXPECT_FALSE(byID<Note>(edited->id));
    EXPECT_EQ(deletedAt(edited->id), importT0.addDays(1));
    EXPECT_EQ(count<DeletionTombstone>(), 5);
}

// A deletion dated beyond tomorrow (a clock that was wrong) counts from when the first computer
// took it in, and that date travels on: an edit made afterwards on a computer that had not
// seen it yet outlives it on every computer, merged in memory or in chunks; the same file
// taken in again changes nothing.
TEST_F(DataImportTest, ADeletionDatedInTheFutureCountsFromItsArrivalAndALaterEditOutlivesIt)
{
    std::vector<StoreConfiguration> elsewhere = m_container->configurations();
    for (StoreConfiguration& file : elsewhere) {
        file.filePath = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("autre-") + file.name + ".store");
        file.journal.reset();
    }
    auto opened = ModelContainer::open(std::move(elsewhere));
    ASSERT_TRUE(opened.has_value());
    std::shared_ptr<ModelContainer> other = *opened;
    struct Computer {
        const char* name;
        ModelContext& context;
        bool inChunks;
    };
    Computer b{"B, in memory", context(), false};
    Computer c{"C, in chunks", other->mainContext(), true};
    const QUuid id = QUuid::createUuid();
    for (Computer* computer : {&b, &c}) {
        auto note = std::make_shared<Note>(QStringLiteral("Courses"), QStringLiteral("lait"), false);
        note->id = id;
        note->updatedAt = importT0.addSecs(-60);
        computer->context.insert(note);
        ASSERT_TRUE(computer->context.save().has_value());
    }
    // Outlives the test: the clock may be read until the fixture puts its own back.
    static QDateTime now;
    now = importT0;
    Clock::setOverride([] { return now; });
    const auto merge = [](Computer& computer, BackupPayload document, const QDateTime& at) {
        now = at;
        return computer.inChunks ? test::await(DataBackup::applyInChunks(std::move(document), computer.context, {}))
                                 : DataBackup::apply(document, computer.context);
    };
    const auto documentOf = [](Computer& computer, const QDateTime& at) {
        now = at;
        return DataBackup::makePayload(computer.context, at);
    };
    const auto deletedAt = [&id](ModelContext& context) {
        const auto tombstones = context.fetchOrNone<DeletionTombstone>();
        for (const auto& t : tombstones)
            if (t->recordID == id)
                return t->deletedAt;
        return QDateTime();
    };

    // Deleted on a computer whose clock said ten days ahead; B takes it in now.
    const QDateTime wrong = importT0.addDays(10);
    BackupPayload deleted;
    deleted.app = QStringLiteral("Tirn");
    deleted.exportedAt = wrong;
    deleted.tombstones = std::vector<TombstoneDTO>{{id, QStringLiteral("note"), wrong}};
    deleteDebugLog();
    ASSERT_TRUE(merge(b, deleted, importT0).has_value());
    EXPECT_FALSE(b.context.fetchByID<Note>(id));
    EXPECT_EQ(deletedAt(b.context), importT0);
    debuglog_testing::flush();
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("APP suppression datée du futur (%1) comptée au %2, date de sa "
                                                       "réception ici : %3")
                                            .arg(wrong.toString(Qt::ISODate), importT0.toString(Qt::ISODate),
                                                 id.toString(QUuid::WithoutBraces).toUpper())));

    // C's user edits the note before B's data reach C; then each takes the other's in.
    auto onC = c.context.fetchByID<Note>(id);
    ASSERT_TRUE(onC);
    onC->content = QStringLiteral("lait, pain");
    onC->updatedAt = importT0.addDays(5);
    ASSERT_TRUE(c.context.save().has_value());
    onC.reset();
    const BackupPayload fromB = documentOf(b, importT0.addDays(6));
    ASSERT_TRUE(merge(c, fromB, importT0.addDays(6)).has_value());
    const BackupPayload fromC = documentOf(c, importT0.addDays(7));
    ASSERT_TRUE(merge(b, fromC, importT0.addDays(7)).has_value());
    // The same far-ahead file again, on both.
    for (Computer* computer : {&b, &c})
        ASSERT_TRUE(merge(*computer, deleted, importT0.addDays(8)).has_value());
    for (Computer* computer : {&b, &c}) {
        SCOPED_TRACE(computer->name);
        auto note = computer->context.fetchByID<Note>(id);
        ASSERT_TRUE(note) << "the edit was made after the deletion reached the first computer";
        EXPECT_EQ(note->content, QStringLiteral("lait, pain"));
        EXPECT_EQ(deletedAt(computer->context), importT0) << "the date it was taken in at, the same on both";
    }
}

} // namespace
