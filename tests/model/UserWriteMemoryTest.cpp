// What the journal of the user's writes holds in memory while another writer holds the store's
// file: the newest value of each record typed into, not one copy of it per key; and once the
// file is free, the writes are in it and nothing of them waits.
#include "StoreFixtures.h"
#include "model/journal/UserWriteJournal.h"
#include "support/Await.h"
#include "support/StoreWriteLock.h"

#include <malloc.h>

namespace tirn {
namespace {

using namespace std::chrono_literals;

// The bytes the allocator has handed out and not had back, over every arena.
qint64 heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

// A dictation of about `size` characters.
QString longDictationText(qsizetype size)
{
    QString text;
    for (int line = 0; text.size() < size; ++line)
        text += QStringLiteral("ligne %1 d'une longue dictée\n").arg(line);
    return text;
}

// `keys` keys typed at the end of `dictation`'s text, each saved as the editor saves it, each in
// the journal's file before the next.
void typeKeys(ModelContainer& container, const std::shared_ptr<Transcription>& dictation, int keys)
{
    for (int k = 0; k < keys; ++k) {
        dictation->text += QChar(u'a' + k % 26);
        ASSERT_TRUE(container.mainContext().saveTyped(dictation).has_value());
        ASSERT_TRUE(test::spinUntil([&] { return container.userWrites()->state().unsafe == 0; }, 10s));
    }
}

} // namespace

TEST(UserWriteMemoryTest, KeysTypedIntoALongRecordWhileTheStoreIsHeldKeepItsNewestValueOnly)
{
    const QString path = test::storePath();
    auto container = test::openStore(path);
    ASSERT_TRUE(container);
    container->keepUserWrites();
    auto dictation = test::dictation(longDictationText(1'000'000));
    container->mainContext().insert(dictation);
    ASSERT_TRUE(container->mainContext().save().has_value());
    ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->settled(); }, 20s));

    test::StoreWriteLock lock(path);
    ASSERT_TRUE(lock.take());
    // The caches of the connections fill in the first keys: what is measured comes after.
    typeKeys(*container, dictation, 40);
    if (HasFatalFailure())
        return;
    const qint64 before = heapInUse();
    constexpr int keys = 120;
    typeKeys(*container, dictation, keys);
    if (HasFatalFailure())
        return;
    const qint64 grown = heapInUse() - before;
    const qint64 oneValue = dictation->text.size() * qint64(sizeof(QChar));
    EXPECT_GT(container->userWrites()->state().waiting, keys) << "the store was held throughout";
    // A copy per key would be `keys` values; a few are the newest in each of the road's places.
    EXPECT_LT(grown, 4 * oneValue) << "grew by " << grown / 1'000'000 << " MB for " << keys << " keys";

    lock.release();
    ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->settled(); }, 30s));
    test::spinFor(100ms);
    EXPECT_LT(heapInUse() - before, 4 * oneValue) << "what was written is let go";
    auto reader = ModelContainer::openReader(
        {StoreConfiguration{QStringLiteral("test"), path, {&Transcription::recordType()}, {}}});
    ASSERT_TRUE(reader);
    auto stored = (*reader)->mainContext().fetchByID<Transcription>(dictation->id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text, dictation->text) << "every key is in the store";
}

} // namespace tirn
