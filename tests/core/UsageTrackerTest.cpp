/*
 * Checks that usage rows get the right cost and reach the store file. The fixture opens a
 * container on a file named after the test and pins the clock; tests that book through the shared
 * tracker hand it the main context themselves. Tracker and clock override are global to the
 * process, so TearDown undoes both while the container is still alive. Rows are read back through
 * a second context, so the compared values come from the file and not from objects the main
 * context still holds. The static recordLLMCall stands apart: it builds a record and leaves
 * inserting it to the caller.
 */
#include "core/UsageTracker.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "core/APIPricing.h"
#include "model/APIUsageRecord.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QDir>

#include <cmath>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

// A file of its own per test, also when the tests share a process.
QString storeName()
{
    // current_test_info() is null outside a running test, so this may be called only from a
    // fixture or a test body.
    return QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())
        + QStringLiteral(".store");
}

class UsageTrackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto container = ModelContainer::open({StoreConfiguration{QStringLiteral("usage"),
                                                                  QDir(AppPaths::appSupportDir()).filePath(storeName()),
                                                                  {&APIUsageRecord::recordType()},
                                                                  {}}});
        // A fatal failure in SetUp makes gtest skip the test body, so no test dereferences an
        // empty m_container. TearDown still runs, and it touches only the tracker and the clock.
        ASSERT_TRUE(container.has_value());
        m_container = *container;
        Clock::setOverride([] { return QDateTime(QDate(2026, 5, 4), QTime(10, 30), Qt::UTC); });
    }
    void TearDown() override
    {
        // The shared tracker outlives the test, while the context it points to belongs to
        // m_container, which goes with the fixture after TearDown. A later test in the same
        // process also counts on starting without a context.
        UsageTracker::shared().setModelContext(nullptr);
        Clock::clearOverride();
    }

    // What another context reads back from the file once the main context has saved.
    std::vector<std::shared_ptr<APIUsageRecord>> savedRecords()
    {
        // EXPECT and not ASSERT, because ASSERT needs a function returning void; a failed fetch
        // gives an empty list instead.
        EXPECT_TRUE(m_container->mainContext().save());
        auto context = m_container->makeContext();
        auto records = context->fetch<APIUsageRecord>();
        EXPECT_TRUE(records.has_value());
        return records ? *records : std::vector<std::shared_ptr<APIUsageRecord>>{};
    }

    std::shared_ptr<ModelContainer> m_container;
};

} // namespace

TEST_F(UsageTrackerTest, TranscriptionIsSavedWithItsCost)
{
    UsageTracker::shared().setModelContext(&m_container->mainContext());
    UsageTracker::shared().recordTranscription(TranscriptionProvider::deepgram, QStringLiteral("nova-3"), 30,
                                               APIPricing::deepgramKeytermsAddOnPerMinute);
    UsageTracker::shared().recordTranscription(TranscriptionProvider::speechmatics, QStringLiteral("base-general"), 60,
                                               0);

    const auto records = savedRecords();
    // The fetch names no sort order, and the indexes below count on the rows coming back in the
    // order they were booked.
    ASSERT_EQ(records.size(), 2u);
    const APIUsageRecord& deepgram = *records[0];
    EXPECT_EQ(deepgram.providerRaw, QStringLiteral("deepgram"));
    EXPECT_EQ(deepgram.model, QStringLiteral("nova-3"));
    EXPECT_EQ(deepgram.kindRaw, QStringLiteral("transcription"));
    EXPECT_EQ(deepgram.inputTokens, 0);
    EXPECT_EQ(deepgram.outputTokens, 0);
    EXPECT_DOUBLE_EQ(deepgram.audioSeconds, 30);
    // Half a minute at 0.26/60 + 0.08/60 = 0.0056667 a minute gives about 0.0028333. The tolerance
    // allows for rounding when the factors are multiplied in another order.
    EXPECT_NEAR(deepgram.costUSD, 30.0 / 60 * (0.26 / 60 + 0.08 / 60), 1e-15);
    EXPECT_EQ(deepgram.date, QDateTime(QDate(2026, 5, 4), QTime(10, 30), Qt::UTC));
    EXPECT_NE(deepgram.dedupSalt, deepgram.id);
    EXPECT_EQ(records[1]->costUSD, 0); // no list price, still recorded
    EXPECT_NE(records[0]->id, records[1]->id);
}

// The call is paid: its row is on disk as soon as it is booked, before the caller goes on (a
// run may end right after), and nothing of it is left to a later save.
TEST_F(UsageTrackerTest, TheRowIsOnDiskAtOnce)
{
    ModelContext& main = m_container->mainContext();
    UsageTracker::shared().setModelContext(&main);
    // Counts through a fresh context and does not use savedRecords(), which saves the main context
    // first and would hide a row the tracker had left unsaved.
    const auto onDisk = [&] { return m_container->makeContext()->fetch<APIUsageRecord>().value().size(); };
    UsageTracker::shared().recordTranscription(TranscriptionProvider::groq, QStringLiteral("whisper-large-v3"), 12, 0);
    EXPECT_EQ(onDisk(), 1u);
    UsageTracker::shared().recordLanguageModelCall(AIProvider::claude, QStringLiteral("claude-haiku-4-5"), 300, 40);
    EXPECT_EQ(onDisk(), 2u);
    EXPECT_FALSE(main.hasChanges());
    EXPECT_EQ(main.fetch<APIUsageRecord>().value().size(), 2u);
}

TEST_F(UsageTrackerTest, NothingIsRecordedWithoutAudioOrBeforeTheContextIsSet)
{
    UsageTracker::shared().recordTranscription(TranscriptionProvider::groq, QStringLiteral("whisper-large-v3"), 12, 0);
    EXPECT_TRUE(savedRecords().empty());

    UsageTracker::shared().setModelContext(&m_container->mainContext());
    // NaN compares false with everything, so a test for seconds <= 0 alone would let it through to
    // a row.
    for (double seconds : {0.0, -3.0, std::nan("")})
        UsageTracker::shared().recordTranscription(TranscriptionProvider::groq, QStringLiteral("whisper-large-v3"),
                                                   seconds, 0);
    EXPECT_TRUE(savedRecords().empty());
    EXPECT_FALSE(m_container->mainContext().hasChanges());
}

TEST_F(UsageTrackerTest, LanguageModelRecordIsBuiltNotInserted)
{
    const QUuid id = QUuid::createUuid();
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC);
    // Id and date come from the caller, so the pinned clock plays no part. The model name
    // "unlisted" still yields a cost, 0.0045 for 2000 tokens in and 500 out, whereas a
    // transcription without a list price costs 0.
    const auto record =
        UsageTracker::recordLLMCall(id, when, AIProvider::claude, QStringLiteral("unlisted"), 2000, 500);
    EXPECT_EQ(record->id, id);
    EXPECT_EQ(record->date, when);
    EXPECT_EQ(record->providerRaw, QStringLiteral("claude"));
    EXPECT_EQ(record->kindRaw, QStringLiteral("ai"));
    EXPECT_EQ(record->inputTokens, 2000);
    EXPECT_EQ(record->outputTokens, 500);
    EXPECT_EQ(record->audioSeconds, 0);
    EXPECT_NEAR(record->costUSD, 0.0045, 1e-15);
    EXPECT_NE(record->dedupSalt, record->id);
    EXPECT_EQ(record->modelContext(), nullptr);

    const auto empty = UsageTracker::recordLLMCall(QUuid::createUuid(), when, AIProvider::gemini,
                                                   QStringLiteral("gemini-2.5-pro"), 0, 0);
    EXPECT_EQ(empty->costUSD, 0);

    // As the language-model client stores it.
    m_container->mainContext().insert(record);
    ASSERT_TRUE(m_container->mainContext().save());
    const auto records = savedRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->id, id);
    EXPECT_NEAR(records[0]->costUSD, 0.0045, 1e-15);
}
