// A press of the dictation shortcut while an earlier dictation is still being finished (a slow
// vendor, the consent question), with the running application on the session's real X
// server: nothing new starts, and the user hears and reads so at once.
#include "dictation_e2e/AppShortcutFixture.h"
#include "platform/SystemSounds.h"
#include "ui/home/DictationPane.h"
#include "ui/overlay/RecorderHUD.h"
#include "ui/overlay/RecorderHUDView.h"

#include <QLabel>
// Xlib's macros last, after every Qt header.
#include "support/X11Windows.h"

using namespace std::chrono_literals;

namespace tirn {

namespace {

// The sounds the application played, in order ("beep" for the refusal).
class PlayedSounds : public SystemSounds {
public:
    QStringList played;
    void play(const QString& name) override { played.append(name); }
    void beep() override { played.append(QStringLiteral("beep")); }
};

} // namespace

class BusyPressEndToEndTest : public AppShortcutFixture {
protected:
    void SetUp() override
    {
        AppShortcutFixture::SetUp();
        app->dictation().setSounds(&sounds);
    }
    void TearDown() override
    {
        if (app)
            app->dictation().setSounds(nullptr);
        AppShortcutFixture::TearDown();
    }

    QString overlaySays() const
    {
        RecorderHUDView* view = RecorderHUD::shared().view();
        return view && view->isVisible() ? view->middleLabel()->text() : QString();
    }
    QString pageSays() const
    {
        auto* page = app->mainWindow() ? app->mainWindow()->findChild<DictationPane*>() : nullptr;
        return page ? page->statusText() : QString();
    }

    // A press made now is answered within a moment, where the user looks.
    void pressAndExpectTheAnswer()
    {
        const qsizetype beepsBefore = sounds.played.count(QStringLiteral("beep"));
        ASSERT_TRUE(pressToggleShortcut());
        EXPECT_TRUE(test::spinUntil([&] { return overlaySays() == QStringLiteral("Déjà en cours"); }, 1s))
            << overlaySays().toStdString();
        EXPECT_EQ(pageSays(), QStringLiteral("Une dictée est déjà en cours — attends qu'elle finisse"));
        EXPECT_EQ(sounds.played.count(QStringLiteral("beep")), beepsBefore + 1);
        EXPECT_NE(app->dictation().state(), RecordingState::recording) << "the press started nothing";
    }

    PlayedSounds sounds;
};

TEST_F(BusyPressEndToEndTest, APressWhileAnEarlierDictationIsTranscribedSaysItAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(stopIntoASlowVendor(R"({"text": "la réponse lente"})"));

    ASSERT_NO_FATAL_FAILURE(pressAndExpectTheAnswer());
    // The notice goes; the earlier dictation ends as it would have.
    ASSERT_TRUE(test::spinUntil([&] { return overlaySays() == QStringLiteral("Transcription…"); },
                                DictationController::busyNoticeDuration + 1s));
    ASSERT_TRUE(test::spinUntil([&] { return focused.edit->text() == QStringLiteral("la réponse lente"); }, 10s))
        << focused.edit->text().toStdString();
    EXPECT_EQ(speechRequests().size(), 1u);
    EXPECT_EQ(storedDictations().size(), 1u);
}

TEST_F(BusyPressEndToEndTest, APressDuringTheConsentQuestionSaysItAtOnce)
{
    dictateAsANewUser();
    ConsentDialog* dialog = groqQuestion();
    ASSERT_NE(dialog, nullptr);

    ASSERT_NO_FATAL_FAILURE(pressAndExpectTheAnswer());
    EXPECT_EQ(server.requestCount(), 0u);
    ASSERT_TRUE(clickAnswer(dialog, 0));
    ASSERT_TRUE(test::spinUntil([&] { return focused.edit->text() == QStringLiteral("bonjour tout le monde"); }, 10s))
        << focused.edit->text().toStdString();
    EXPECT_EQ(speechRequests().size(), 1u);
}

} // namespace tirn
