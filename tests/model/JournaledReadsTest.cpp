// A read of the store on the read threads that runs while a save goes through the journal of
// the user's writes answers with what that save wrote, whichever of the two ends first.
#include "StoreFixtures.h"
#include "model/journal/UserWriteJournal.h"
#include "model/store/OffThreadFetch.h"
#include "support/Await.h"
#include "support/StoreWriteLock.h"

#include <thread>

namespace tirn {
namespace {

using namespace std::chrono_literals;

FetchDescriptor<Transcription> newestFirst()
{
    FetchDescriptor<Transcription> descriptor;
    descriptor.sortBy = {SortDescriptor<Transcription>::by(&Transcription::createdAt, SortOrder::reverse)};
    descriptor.fetchLimit = 50;
    return descriptor;
}

// Waits for the journal's thread to have written everything into the file, without taking any
// of the reports it sent this thread.
bool inTheFileUnreported(ModelContainer& container)
{
    for (int i = 0; i < 1000 && !container.userWrites()->settled(); ++i)
        std::this_thread::sleep_for(10ms);
    return container.userWrites()->settled();
}

} // namespace

TEST(JournaledReadsTest, ARowWrittenWhileTheReadRanIsInItsAnswer)
{
    const QString path = test::storePath();
    auto container = test::openStore(path);
    ASSERT_TRUE(container);
    container->keepUserWrites();
    ModelContext& context = container->mainContext();
    QUuid id;
    {
        test::StoreWriteLock lock(path);
        ASSERT_TRUE(lock.take());
        // Held by the context alone once saved, as a dictation the road saved and let go.
        auto dictation = test::dictation(QStringLiteral("écrite pendant la lecture"));
        id = dictation->id;
        context.insert(dictation);
        ASSERT_TRUE(context.save().has_value());
    }
    // In the file, its report not taken yet: the read leaves its row out and stands the object for it.
    ASSERT_TRUE(inTheFileUnreported(*container));
    QCoro::Task<Expected<std::vector<std::shared_ptr<Transcription>>, StoreError>> reading =
        OffThreadFetch::fetch(context, newestFirst(), CancellationToken());
    // The read's rows are in hand before the report is taken, and its answer after.
    OffThreadFetch::pool().waitForDone();
    const auto answer = test::await(std::move(reading));
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->size(), 1u);
    EXPECT_EQ(answer->front()->id, id);
    EXPECT_FALSE(answer->front()->persistentModelID().isTemporary()) << "the written row";
}

} // namespace tirn
