// A dictation or a selection transform meant for another window that fails says so in a
// desktop notification (a fake notification service on a private session bus), besides the
// page's error; one started from the main window only shows it on the page.
#include "NotifyingDictationFixture.h"
#include "platform/linux/X11SelectedTextReader.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

namespace tirn {

namespace {

// Summary that bodies() expects on each notification it collects, whatever the failure; only the
// body tells one failure from another.
const QString notPasted = QStringLiteral("Rien n'a été collé");

// Ends in a failure, not in an empty optional, so a selection that cannot be read is told apart
// from no selection. The angle brackets in its message must reach the notification's body as
// written, since the test compares the two texts.
class NoticeFailingReader : public SelectedTextReader {
public:
    QCoro::Task<Expected<std::optional<QString>, Failure>> selectedText() override
    {
        co_return unexpected(Failure::other(QStringLiteral("selection"), QStringLiteral("sélection <illisible>")));
    }
};

} // namespace

class FailureNotificationTest : public test::NotifyingDictationFixture {
protected:
    void SetUp() override
    {
        NotifyingDictationFixture::SetUp();
        // Comes after the base SetUp, which creates the controller. The reader looks at the
        // fixture's fake clipboard, so a test arranges the selection with
        // clipboard.setSelectionText().
        controller->setSelectedTextReader(&reader);
    }

    // The bodies the service received, once `count` have come and nothing more follows.
    QStringList bodies(int count)
    {
        EXPECT_TRUE(test::spinUntil([&] { return service.received.size() >= count; }));
        // The wait above ends as soon as `count` is reached; this pause lets a surplus
        // notification arrive too, so that it lengthens the list and fails the caller's
        // comparison.
        test::spinFor(std::chrono::milliseconds(200));
        QStringList out;
        for (const test::ReceivedNotification& n : service.received) {
            EXPECT_EQ(n.summary, notPasted);
            EXPECT_EQ(n.appName, QStringLiteral("Tirn"));
            out << n.body;
        }
        return out;
    }

    // A live mode in a language the system recogniser lacks: its capture cannot start.
    void chooseUnstartableMode()
    {
        auto live = addMode(QStringLiteral("Live"));
        live->transcriptionProviderRaw = QStringLiteral("apple");
        live->liveTranscription = true;
        live->language = QStringLiteral("de-DE");
        ASSERT_TRUE(context->save());
        controller->selectMode(*live);
    }

    // Takes the address of an inherited member, which is built before this one and destroyed after
    // it.
    X11SelectedTextReader reader{&clipboard};
};

TEST_F(FailureNotificationTest, AShortcutDictationThatCannotStartIsToldOnTheDesktop)
{
    chooseUnstartableMode();
    test::await(controller->start(DictationController::Trigger::hotkey));
    ASSERT_TRUE(controller->errorMessage().has_value());
    EXPECT_EQ(bodies(1), QStringList{*controller->errorMessage()});
    EXPECT_EQ(controller->state(), RecordingState::idle);
    // The failure comes before the recorder is shown, so there is no overlay to take down.
    EXPECT_EQ(overlay.shown, 0);
}

TEST_F(FailureNotificationTest, AFailureOfTheMainWindowStaysOnThePage)
{
    chooseUnstartableMode();
    // The same unstartable mode as in the test above, with only the trigger changed: the silence
    // checked below is due to the trigger.
    test::await(controller->start(DictationController::Trigger::window));
    ASSERT_TRUE(controller->errorMessage().has_value());

    // An imported file whose transcription fails.
    const auto normal = addMode(QStringLiteral("Normal"), 1);
    controller->selectMode(*normal);
    server.reply(groqPath, 500, R"({"error":{"message":"panne"}})");
    const QString file = test::TestEnvironment::root() + QStringLiteral("/importe.wav");
    ASSERT_TRUE(test::writeWav(file, test::speechSamples()));
    test::await(controller->transcribeFile(QUrl::fromLocalFile(file)));
    ASSERT_TRUE(controller->errorMessage().has_value());
    EXPECT_EQ(controller->state(), RecordingState::idle);

    // An absence gives nothing to wait for, so a fixed delay leaves a late notification the time
    // to show up.
    test::spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(service.received.isEmpty());
}

TEST_F(FailureNotificationTest, EveryFailedSelectionTransformIsToldAndEachReplacesTheLast)
{
    addMode(QStringLiteral("Normal"));
    struct Case {
        const char* label;
        std::function<void()> arrange;
        QString told;
    };
    NoticeFailingReader failing;
    // What a row arranges stays in place for the next ones. The last row therefore still has the
    // failing reader, yet expects the message about keys: that condition wins over an unreadable
    // selection.
    const Case cases[] = {
        {"nothing selected", [&] { clipboard.setSelectionText(std::nullopt); },
         QStringLiteral("Sélectionne du texte d'abord, puis relance la transformation.")},
        {"unreadable selection", [&] { controller->setSelectedTextReader(&failing); },
         QStringLiteral("sélection <illisible>")},
        {"no synthetic keys", [&] { keyboard.trusted = false; },
         QStringLiteral("La transformation de la sélection demande une session X11 avec l'extension XTEST.")},
    };
    QStringList expected;
    for (const Case& c : cases) {
        c.arrange();
        test::await(controller->transformSelection(QStringLiteral("Corrige.")));
        EXPECT_EQ(controller->errorMessage(), c.told) << c.label;
        expected << c.told;
        // Waiting for each notification before the next transform keeps them in the order of
        // `expected`.
        ASSERT_TRUE(test::spinUntil([&] { return service.received.size() == expected.size(); })) << c.label;
    }
    EXPECT_EQ(bodies(int(expected.size())), expected);
    // Starts at 1 because the first has nothing to replace. A replacing notification keeps the id
    // it replaces, so the second and third both name the id of the first.
    for (qsizetype i = 1; i < service.received.size(); ++i)
        EXPECT_EQ(service.received[i].replacesID, service.received[0].id) << "one notification, replaced";
    EXPECT_EQ(server.requestCount(), 0u);
}

} // namespace tirn
