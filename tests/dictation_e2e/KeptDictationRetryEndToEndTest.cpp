// A shortcut dictation from the virtual microphone that the vendor refuses for a while (503) is
// kept, and leaves by itself once its back-off has passed and the vendor answers again: nothing
// else asks for a pass (no change of network, no key saved, no "Relancer", no new launch). The
// queue is the application's own, over a network the test holds steady; the clock runs ahead by
// the back-off rather than the test waiting a minute. The home page over the same controller
// follows the dictation: once it has left, neither the failure line nor an older last dictation
// stays, whether its vendor refused it for a while or its connection dropped twice.
#include "base/Clock.h"
#include "base/SettingsSuite.h"
#include "dictation/DictationTestFixture.h"
#include "dictation/PendingWait.h"
#include "dictation_audio/MicFeeder.h"
#include "speech/CloudEndpoints.h"
#include "support/FakeNetworkPathMonitor.h"
#include "support/RawHttpServer.h"
#include "ui/home/DictationPane.h"

#include <functional>

using namespace std::chrono_literals;

namespace tirn {

// Rebuilds the base fixture's controller over a queue of its own, whose network is a fake and
// whose back-off is measured on a clock the tests can move. Failures the controller keeps
// therefore land in the queue that the tests watch, and a pass can be provoked by time alone.
class KeptDictationRetryEndToEndTest : public test::DictationTestFixture {
protected:
    void SetUp() override
    {
        DictationTestFixture::SetUp();
        // The override reads m_ahead at each call, so raising it moves Clock forward at once.
        // Timers still run in real time, which is why the tests also wait for the queue's periodic
        // check.
        Clock::setOverride([this] { return QDateTime::currentDateTimeUtc().addSecs(m_ahead); });
        SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.pauseMedia"), false);
        auto monitor = std::make_unique<FakeNetworkPathMonitor>();
        // Taken before the monitor is moved into the queue, which then owns it; the pointer is
        // good only while the queue lives.
        network = monitor.get();
        queue = std::make_unique<OfflineTranscriptionQueue>(std::move(monitor), CategorizationManager::shared());
        // Connected before the queue starts, so that its first pass is counted too.
        QObject::connect(queue.get(), &OfflineTranscriptionQueue::drainFinished, [this] { ++passes; });
        // The application's controller, keeping its failures in this queue.
        DictationController::Collaborators given = test::sharedCollaborators();
        controller.reset();
        // Takes the shared collaborators except for the queue. What the base fixture had set on
        // the controller it replaces is lost with it, so the context, the server's address, the
        // sounds and the overlay are set again below.
        controller = std::make_unique<DictationController>(
            DictationController::Collaborators{given.platform, *queue, given.insertion, given.mediaPauser,
                                               given.selectionReader, given.categorization, given.cloud});
        controller->setModelContext(context.get());
        controller->claude().setBaseUrl(server.baseUrl());
        controller->setSounds(&sounds);
        controller->setOverlay(&overlay);
        queue->start(&controller->transcription(), &controller->claude(), context.get());
        // Lets the start-up pass finish first, so that it cannot be mistaken for the retry a test
        // is waiting for.
        ASSERT_TRUE(test::spinUntil([&] { return passes > 0 && !queue->isProcessing(); }));
        feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::sine(1.0, 0.3));
        ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
    }

    void TearDown() override
    {
        feeder.reset();
        // The controller was built over a reference to the queue, so it goes before the queue
        // does.
        controller.reset();
        queue.reset();
        // The override captures this fixture, so it must not outlive it.
        Clock::clearOverride();
        DictationTestFixture::TearDown();
    }

    // Reads the store afresh at each call, so polling it shows a dictation leaving the queue.
    std::vector<std::shared_ptr<Transcription>> waiting()
    {
        std::vector<std::shared_ptr<Transcription>> found;
        for (const auto& t : storedDictations())
            if (t->isOfflinePending())
                found.push_back(t);
        return found;
    }

    // Seconds by which Clock runs ahead of real time.
    qint64 m_ahead = 0;
    int passes = 0;
    FakeNetworkPathMonitor* network = nullptr;
    std::unique_ptr<OfflineTranscriptionQueue> queue;
    std::unique_ptr<test::MicFeeder> feeder;
};

TEST_F(KeptDictationRetryEndToEndTest, AShortcutDictationKeptAfterA503LeavesOnceItsBackOffEnds)
{
    addMode(QStringLiteral("Normal"));
    server.reply(groqPath, 503, R"({"error":{"message":"Service Unavailable"}})");
    dictateFromShortcut(1200ms);
    EXPECT_TRUE(controller->errorMessage().value_or(QString()).contains(QStringLiteral("réessaiera automatiquement")))
        << controller->errorMessage().value_or(QString()).toStdString();
    ASSERT_EQ(waiting().size(), 1u) << "kept for a retry";
    const std::optional<PendingWait> wait = PendingWait::ofJson(waiting().front()->pendingRetryMetaJSON);
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->kind(), PendingWait::Kind::engine);
    EXPECT_TRUE(wait->explanation().contains(QStringLiteral("Nouvel essai automatique dans un moment")));
    ASSERT_EQ(requestsTo(groqPath).size(), 1u);
    EXPECT_TRUE(queue->nextRetryAt().has_value()) << "a pass is promised at the end of the back-off";
    if (queue->nextRetryAt()) {
        // The tolerance covers the time spent since the refusal: with a back-off of 60 s, a retry
        // due in 57 s passes.
        EXPECT_NEAR(double(Clock::now().secsTo(*queue->nextRetryAt())), OfflineRetryPolicy::transientBackoffSeconds, 5);
    }

    // The vendor is back, but the back-off is not over: nothing is sent yet.
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("revenue toute seule")));
    // Lasts longer than one interval between the queue's checks, so at least one check falls while
    // the vendor would answer but the back-off still runs. A shorter wait would prove nothing.
    test::spinFor(std::chrono::milliseconds(OfflineTranscriptionQueue::backOffCheckMs) + 500ms);
    EXPECT_EQ(requestsTo(groqPath).size(), 1u) << "nothing before the back-off ends";

    // One second past the whole back-off, which began before this line, so the retry is due at the
    // next check. That check comes on a real timer, hence a wait of one interval and a margin.
    m_ahead = qint64(OfflineRetryPolicy::transientBackoffSeconds) + 1;
    ASSERT_TRUE(test::spinUntil([&] { return waiting().empty(); },
                                std::chrono::milliseconds(OfflineTranscriptionQueue::backOffCheckMs) + 10s))
        << "the kept dictation left by itself";
    // The refused request and a single retry. The one stored dictation below shows that the retry
    // filled in the kept record and added no second one.
    EXPECT_EQ(requestsTo(groqPath).size(), 2u);
    const auto dictations = storedDictations();
    ASSERT_EQ(dictations.size(), 1u);
    EXPECT_EQ(dictations.front()->text, QStringLiteral("revenue toute seule"));
    EXPECT_EQ(network->starts(), 1) << "the network never changed";
}

TEST_F(KeptDictationRetryEndToEndTest, TheHomePageFollowsAKeptDictationOnceItLeavesByItself)
{
    addMode(QStringLiteral("Normal"));
    DictationPane page(*controller, context.get());
    page.show();
    QStringList told;
    // Collects each message as it is announced, because the controller's current one may be gone
    // by the time the test looks. Announcements that clear the message are left out.
    QObject::connect(controller.get(), &DictationController::errorMessageChanged,
                     [&](const std::optional<QString>& message) {
                         if (message)
                             told << *message;
                     });
    // An earlier success gives the page a last dictation, so the cases can show that it is
    // replaced.
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("une dictée d'avant")));
    dictateFromShortcut(1200ms);
    ASSERT_TRUE(test::spinUntil([&] { return page.lastDictationText() == QStringLiteral("une dictée d'avant"); }));

    // A vendor whose first two connections drop before it answers.
    test::RawHttpServer dropping(2);
    dropping.answerWith(speechAnswer(QStringLiteral("revenue après deux coupures")));
    struct Case {
        const char* name;
        QString failureSaid;
        QString heard;
        std::function<void()> vendorFails;
        std::function<void()> vendorAnswers;
    };
    // The order matters: the second case points the vendor's address at the dropping server and
    // does not set it back, so a case relying on the first server must come before it.
    const std::vector<Case> cases = {
        {"a vendor refusing for a while", QStringLiteral("réessaiera automatiquement"),
         QStringLiteral("revenue toute seule"),
         [&] { server.reply(groqPath, 503, R"({"error":{"message":"Service Unavailable"}})"); },
         [&] {
             server.reply(groqPath, 200, speechAnswer(QStringLiteral("revenue toute seule")));
             // Adds to the lead instead of setting it, so the clock never steps back whatever ran
             // before.
             m_ahead += qint64(OfflineRetryPolicy::transientBackoffSeconds) + 1;
         }},
        {"two dropped connections", QStringLiteral("Hors-ligne — la dictée sera transcrite au retour du réseau."),
         QStringLiteral("revenue après deux coupures"),
         [&] { CloudEndpoints::setBaseUrl(TranscriptionProvider::groq, QUrl(dropping.baseUrl())); }, [] {}},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the first message found is this case's own failure.
        told.clear();
        c.vendorFails();
        dictateFromShortcut(1200ms);
        ASSERT_FALSE(told.isEmpty()) << c.name;
        EXPECT_TRUE(told.front().contains(c.failureSaid)) << c.name << ": " << qPrintable(told.front());
        c.vendorAnswers();
        // In the second case nothing is changed before this wait: both drops are used up by then,
        // and the server answers the next connection.
        ASSERT_TRUE(test::spinUntil([&] { return waiting().empty(); },
                                    std::chrono::milliseconds(OfflineTranscriptionQueue::backOffCheckMs) + 15s))
            << c.name << ": the kept dictation left by itself";
        EXPECT_TRUE(test::spinUntil([&] { return !page.isErrorShown(); }, 2s))
            << c.name << ": the failure line goes; " << qPrintable(controller->errorMessage().value_or(QString()));
        EXPECT_EQ(page.lastDictationText(), c.heard) << c.name << ": the last dictation is the one that left";
        EXPECT_EQ(controller->state(), RecordingState::idle) << c.name;
    }
    const auto dictations = storedDictations();
    // The earlier dictation and one for each case: a retry completes its record without adding
    // another.
    EXPECT_EQ(dictations.size(), 3u);
    EXPECT_EQ(dropping.requests().size(), 3u) << "two dropped, then the pass's";
}

} // namespace tirn
