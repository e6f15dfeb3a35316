// A journal of the user's writes that a run which has ended left, and that the store's file keeps
// refusing (not for another writer's lock): the journal's thread tries it again after a pause,
// not over and over at once; and the store takes it once it no longer refuses.
#include "StoreFixtures.h"
#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "model/journal/UserWriteFile.h"
#include "model/journal/UserWriteJournal.h"
#include "support/Await.h"
#include "support/StoreWriteLock.h"

namespace tirn {
namespace {

using namespace std::chrono_literals;

int leftJournalAttempts()
{
    debuglog_testing::flush();
    return int(readDebugLog().count(QStringLiteral("session précédente pas encore faites")));
}

} // namespace

TEST(LeftJournalRefusedTest, IsTriedAgainAfterAPauseUntilTheStoreTakesIt)
{
    const QString path = test::storePath();
    QUuid id;
    {
        auto container = test::openStore(path);
        ASSERT_TRUE(container);
        container->keepUserWrites();
        auto dictation = test::dictation(QStringLiteral("dite"));
        container->mainContext().insert(dictation);
        ASSERT_TRUE(container->mainContext().save().has_value());
        ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->settled(); }, 10s));
        id = dictation->id;
        test::StoreWriteLock lock(path);
        ASSERT_TRUE(lock.take());
        dictation->text = QStringLiteral("dite puis corrigée");
        ASSERT_TRUE(container->mainContext().saveTyped(dictation).has_value());
        ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->state().unsafe == 0; }, 10s));
        container->userWrites()->stop();
    }
    ASSERT_EQ(UserWriteFile::journals(path).size(), 1);
    // The store refuses the edit, as a full disk would.
    {
        auto db = SqliteDatabase::open(path).value();
        ASSERT_TRUE(db->exec(QStringLiteral("CREATE TRIGGER refuseTheEdit BEFORE UPDATE ON Transcription BEGIN "
                                            "SELECT RAISE(ABORT, 'refusé'); END"))
                        .has_value());
    }
    auto container = test::openStore(path);
    ASSERT_TRUE(container);
    container->keepUserWrites();
    const int before = leftJournalAttempts();
    test::spinFor(3s);
    const int attempts = leftJournalAttempts() - before;
    EXPECT_GE(attempts, 1) << "tried again";
    EXPECT_LE(attempts, 6) << "with a pause between the attempts";

    ASSERT_TRUE(container->database(0).exec(QStringLiteral("DROP TRIGGER refuseTheEdit")).has_value());
    auto reader = ModelContainer::openReader(container->configurations());
    ASSERT_TRUE(reader);
    EXPECT_TRUE(test::spinUntil(
        [&] {
            auto stored = (*reader)->makeContext()->fetchByID<Transcription>(id);
            return stored && stored->text == QStringLiteral("dite puis corrigée");
        },
        10s))
        << "taken once the store no longer refuses it";
}

} // namespace tirn
