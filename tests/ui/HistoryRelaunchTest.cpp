// The history's waiting dictations: why each one waits, and "Relancer", clicked on the real
// page, running it through the real offline queue to a speech vendor on a local server.
#include "HistoryPagesFixture.h"
#include "ai/CategorizationManager.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "model/TranscriptionMode.h"
#include "speech/CloudEndpoints.h"
#include "speech/ThirdPartyConsentError.h"
#include "speech/TranscriptionManager.h"
#include "support/FakeConsentPrompter.h"
#include "support/FakeNetworkPathMonitor.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"
#include "ui/history/HistoryListModel.h"
#include "ui/history/HistoryView.h"
#include "ui/history/TranscriptionDetailPane.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tirn {

namespace {

// Serves both to script the server's reply and to count the uploads, so the two can't drift apart.
const std::string relaunchGroqPath = "/openai/v1/audio/transcriptions";

// A left click at `at`, pressed and released as the window system delivers it.
void relaunchClick(QWidget* target, QPoint at = {})
{
    // QPoint's null value is (0, 0), so asking for the top left corner also clicks the centre.
    if (at.isNull())
        at = target->rect().center();
    const QPointF local(at);
    const QPointF global(target->mapToGlobal(at));
    // Qt's buttons argument is the state after the event: the left button is down after the press,
    // and no button is after the release.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Adds the offline queue, a transcription manager and a scripted consent prompter to the page
// fixture. A test keeps a dictation with keep(), opens a page, picks the row and then reads or
// clicks its detail pane.
class HistoryRelaunchTest : public test::HistoryPagesFixture {
protected:
    // Answer 1 refuses the vendor, so a test that wants the upload to go out sets answer 0 first.
    test::FakeConsentPrompter prompter{1};
    TranscriptionManager manager{CloudCallServices::process()};
    std::unique_ptr<OfflineTranscriptionQueue> queue;

    void SetUp() override
    {
        HistoryPagesFixture::SetUp();
        // An empty list of granted vendors makes every test start without consent, whatever an
        // earlier one granted.
        SettingsSuite::group()->setStringArray(QString::fromLatin1(ThirdPartyConsentCenter::grantedVendorsKey), {});
        // The consent centre and the endpoint table are shared by the whole process, so TearDown
        // undoes this line and the next.
        ThirdPartyConsentCenter::shared().setPrompter(&prompter);
        CloudEndpoints::setBaseUrl(TranscriptionProvider::groq, QUrl(server.baseUrl()));
        server.reply(relaunchGroqPath, 200, R"({"text":"bonjour"})");
        // No network: only "Relancer" starts a pass here.
        queue = std::make_unique<OfflineTranscriptionQueue>(
            std::make_unique<FakeNetworkPathMonitor>(FakeNetworkPathMonitor::unsatisfiedPath()),
            CategorizationManager::shared());
        // The pass the start asks for ends before anything is kept.
        int passes = 0;
        // Connected before start(), so that the first pass can't end unseen.
        QObject::connect(queue.get(), &OfflineTranscriptionQueue::drainFinished, [&passes] { ++passes; });
        queue->start(&manager, &client, context.get());
        ASSERT_TRUE(test::spinUntil([&] { return passes > 0; }));
        // The lambda refers to the local counter, which ends with this function; later passes must
        // not reach it.
        QObject::disconnect(queue.get(), &OfflineTranscriptionQueue::drainFinished, nullptr, nullptr);
        environment.offlineQueue = queue.get();
    }

    void TearDown() override
    {
        // Gives work already posted to the event loop time to run while the queue, the prompter
        // and the context still exist.
        test::spinFor(std::chrono::milliseconds(50));
        // The queue was started with plain pointers to the manager, the client and the context, so
        // it goes before the base fixture takes its part down.
        queue.reset();
        CloudEndpoints::setBaseUrl(TranscriptionProvider::groq, {});
        ThirdPartyConsentCenter::shared().setPrompter(nullptr);
        HistoryPagesFixture::TearDown();
    }

    // A dictation of a Groq mode kept after `cause`.
    QUuid keep(const Failure& cause, bool network = false)
    {
        const QString path = test::TestEnvironment::root() + QStringLiteral("/take.wav");
        EXPECT_TRUE(test::writeWav(path, test::silence(1.0)));
        const TranscriptionMode mode(QStringLiteral("Normal"));
        // The new item's id is found by difference: the pending ids after the call, less those
        // before it. With two items already waiting, a third leaves a set of exactly one.
        const QSet<QUuid> before = queue->pendingItemIDs();
        EXPECT_TRUE(queue->enqueue(path, mode, QString(), !network, 2.0, cause));
        const QSet<QUuid> added = queue->pendingItemIDs() - before;
        EXPECT_EQ(added.size(), 1);
        // The EXPECT above doesn't stop the function, so an empty set has to be handled here; it
        // gives a null id, since begin() of an empty set can't be read.
        return added.isEmpty() ? QUuid() : *added.begin();
    }

    // Builds a new page on each call, so it lists what was kept before the call; the short spin
    // lets it lay out its rows before a click is aimed at one.
    std::unique_ptr<HistoryView> shownPage()
    {
        auto view = std::make_unique<HistoryView>(environment);
        view->resize(1000, 700);
        view->show();
        test::spinFor(std::chrono::milliseconds(20));
        return view;
    }
    // Clicks the dictation's row, as the user picks it.
    static TranscriptionDetailPane* clickRow(HistoryView& view, const QUuid& id)
    {
        const int row = view.model()->rowOf(id);
        EXPECT_GE(row, 0);
        // visualRect is given in the viewport's coordinates, which is why the click goes to the
        // viewport and not to the list itself.
        const QRect rect = view.list()->visualRect(view.model()->index(row));
        relaunchClick(view.list()->viewport(), rect.center());
        EXPECT_TRUE(view.detailPane());
        return view.detailPane();
    }
    // Counts the requests to the transcription path alone; each comparison adds 1 or 0. Other
    // requests to the same server leave the count as it is.
    size_t uploads() const
    {
        size_t n = 0;
        for (const auto& r : server.requests())
            n += r.path == relaunchGroqPath;
        return n;
    }
};

} // namespace

// Each kind of failure must give its own sentence, and relaunching must be offered for all four,
// even those that are due to leave by themselves.
TEST_F(HistoryRelaunchTest, AWaitingDictationSaysWhyItWaits)
{
    struct Case {
        const char* name;
        Failure cause;
        bool network;
        QString reason;
    };
    const Case cases[] = {
        {"network", Failure(NetworkError{NetworkError::Code::notConnectedToInternet, {}}), true,
         QStringLiteral("En attente du réseau — elle partira dès que la connexion reviendra.")},
        {"refused", ThirdPartyConsentError::refused(ConsentVendor::groq).toFailure(), false,
         QStringLiteral("Non envoyée : tu as refusé l'envoi à Groq. Elle ne partira que si tu la relances.")},
        {"missing key", Failure(APIError::missingAPIKey(QStringLiteral("Groq"))), false,
         QStringLiteral(
             "En attente d'une clé API Groq — ajoute-la dans Réglages › Clés API et elle partira aussitôt.")},
        {"engine", Failure(APIError::serverError(500, QStringLiteral("panne"))), false,
         QStringLiteral("La transcription a échoué — Service error (500): panne. Nouvel essai automatique dans un "
                        "moment.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Items kept by earlier turns of the loop are still waiting, so the row is looked up by id
        // and not by position.
        const QUuid id = keep(c.cause, c.network);
        auto view = shownPage();
        TranscriptionDetailPane* pane = clickRow(*view, id);
        ASSERT_TRUE(pane);
        EXPECT_TRUE(pane->pendingBar()->isVisible());
        EXPECT_EQ(pane->pendingReasonLabel()->text(), c.reason);
        // The reason can carry a server's own words, such as "panne" in the last case; plain text
        // keeps any markup in them from being rendered.
        EXPECT_EQ(pane->pendingReasonLabel()->textFormat(), Qt::PlainText);
        EXPECT_TRUE(pane->relaunchButton()->isVisible());
        EXPECT_TRUE(pane->relaunchButton()->isEnabled());
    }

    // A finished dictation has no such line.
    const auto done = dictation(QStringLiteral("terminée"));
    auto view = shownPage();
    TranscriptionDetailPane* pane = clickRow(*view, done->id);
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane->pendingBar()->isVisible());
}

// Follows one dictation through two clicks, the first refused and the second allowed, and checks
// the upload count after each.
TEST_F(HistoryRelaunchTest, RelancerAsksAgainForARefusedVendorAndSendsOnceAllowed)
{
    const QUuid id = keep(ThirdPartyConsentError::refused(ConsentVendor::groq).toFailure());
    auto view = shownPage();
    TranscriptionDetailPane* pane = clickRow(*view, id);
    ASSERT_TRUE(pane);
    EXPECT_EQ(uploads(), 0u);

    // Still refused: asked again, nothing sent, the line says so again.
    relaunchClick(pane->relaunchButton());
    // Both conditions are needed: the queue is also idle before the pass begins, and the question
    // is already counted while the pass still runs.
    ASSERT_TRUE(test::spinUntil([&] { return prompter.questions().size() == 1 && !queue->isProcessing(); }));
    ASSERT_TRUE(test::spinUntil([&] { return pane->relaunchButton()->isEnabled(); }));
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(pane->pendingReasonLabel()->text(),
              QStringLiteral("Non envoyée : tu as refusé l'envoi à Groq. Elle ne partira que si tu la relances."));

    // Allowed: it goes now, and the page shows the text in place of the waiting line.
    prompter.setAnswer(0);
    relaunchClick(pane->relaunchButton());
    // The pane is asked of the view at each check, because the page may replace it once the
    // dictation is done; the pointer held from before is no longer used.
    ASSERT_TRUE(test::spinUntil([&] { return view->detailPane() && !view->detailPane()->pendingBar()->isVisible(); }));
    // One upload in total shows that the refused click added none, while the two questions show
    // that the refusal was not taken as final.
    EXPECT_EQ(uploads(), 1u);
    EXPECT_EQ(prompter.questions().size(), 2);
    EXPECT_EQ(view->detailPane()->textView()->toPlainText(), QStringLiteral("bonjour"));
    // Read through another context, so this checks the saved row and not just what the page
    // displays.
    const auto saved = stored<Transcription>(id);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->isOfflinePending());
    EXPECT_EQ(saved->text, QStringLiteral("bonjour"));
}

// The minutes the user leaves the question open are not the vendor's: the dictation's
// transcription time, which the history shows and the statistics add up, is the request's.
TEST_F(HistoryRelaunchTest, TheTimeTheQuestionStaysOpenIsNotTheTranscriptions)
{
    const QUuid id = keep(ThirdPartyConsentError::refused(ConsentVendor::groq).toFailure());
    auto view = shownPage();
    TranscriptionDetailPane* pane = clickRow(*view, id);
    ASSERT_TRUE(pane);
    prompter.setAnswer(0);
    // Longer than the 2.0 s limit checked at the end: if the wait were counted, the result would
    // be at least 2.5 and the test would fail.
    constexpr auto thinking = std::chrono::milliseconds(2500);
    prompter.setThinkingTime(thinking);
    relaunchClick(pane->relaunchButton());
    ASSERT_TRUE(test::spinUntil([&] { return !queue->isProcessing() && uploads() == 1; }, std::chrono::seconds(20)));
    // The upload reaches the server before its result is saved, so the stored row is polled
    // separately, with a new context at each look.
    ASSERT_TRUE(test::spinUntil([&] {
        const auto saved = stored<Transcription>(id);
        return saved && !saved->isOfflinePending();
    }));
    const auto saved = stored<Transcription>(id);
    // The time is optional, so its presence is checked before it is read.
    ASSERT_TRUE(saved && saved->transcriptionSeconds);
    EXPECT_LT(*saved->transcriptionSeconds, 2.0) << "the question stayed " << thinking.count() << " ms on screen";
    EXPECT_GE(*saved->transcriptionSeconds, 0.0);
}

} // namespace tirn
