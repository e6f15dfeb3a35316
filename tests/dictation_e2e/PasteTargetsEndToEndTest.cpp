// Where a shortcut dictation's text goes, with the running application, from the virtual
// microphone: into real programs in front (Debian's xterm), and what the overlay and the
// home page then say of it.
#include "app/AppProcess.h"
#include "dictation/TextInsertion.h"
#include "dictation_e2e/AppShortcutFixture.h"
#include "platform/AppInstanceGuard.h"
#include "support/ImageOnClipboard.h"
#include "support/RunProgram.h"
#include "support/TerminalWindow.h"
#include "ui/home/DictationPane.h"
#include "ui/overlay/RecorderHUD.h"
#include "ui/overlay/RecorderHUDPanel.h"
#include "ui/overlay/RecorderHUDView.h"

#include <QElapsedTimer>
#include <QLabel>
// Xlib's macros last, after every Qt header.
#include "support/X11Windows.h"

using namespace std::chrono_literals;

namespace tirn {

namespace {

QByteArray clipboardHolds()
{
    return test::runProgram(QStringLiteral("xclip"),
                            {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                             QStringLiteral("-t"), QStringLiteral("UTF8_STRING")});
}

// Counts what Tirn's windows draw, as it is drawn.
class DrawingWatch : public QObject {
public:
    std::function<void(QWidget*)> drawn;

    DrawingWatch() { QCoreApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && drawn)
            drawn(static_cast<QWidget*>(watched));
        return false;
    }
};

} // namespace

class PasteTargetsEndToEndTest : public AppShortcutFixture {
protected:
    // What the overlay and the home page say once the dictation is finished.
    struct Said {
        QString overlay;
        QString page;
        QStringList overlayBefore; // what the overlay said on the way, in order
    };

    // Records from the shortcut, stops it, and notes what both say at the finish.
    Said dictateAndStop(const char* vendorAnswer)
    {
        startRecording(vendorAnswer);
        return stopAndNoteWhatIsSaid();
    }

    void startRecording(const char* vendorAnswer)
    {
        SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);
        recordFromTheShortcut(vendorAnswer);
    }

    Said stopAndNoteWhatIsSaid()
    {
        EXPECT_TRUE(pressToggleShortcut());
        RecorderHUDView* overlay = nullptr;
        QStringList seen;
        EXPECT_TRUE(test::spinUntil(
            [&] {
                overlay = RecorderHUD::shared().view();
                if (overlay && (seen.isEmpty() || seen.last() != overlay->middleLabel()->text()))
                    seen.append(overlay->middleLabel()->text());
                return app->dictation().state() == RecordingState::finished;
            },
            15s))
            << app->dictation().errorMessage().value_or(QString()).toStdString();
        auto* page = app->mainWindow() ? app->mainWindow()->findChild<DictationPane*>() : nullptr;
        EXPECT_TRUE(overlay && page);
        return {overlay ? overlay->middleLabel()->text() : QString(), page ? page->statusText() : QString(), seen};
    }

    void copiedBefore(const QByteArray& text)
    {
        test::runProgram(QStringLiteral("xclip"),
                         {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                          QStringLiteral("-t"), QStringLiteral("UTF8_STRING")},
                         text);
        ASSERT_TRUE(test::spinUntil([&] { return clipboardHolds() == text; }, 5s));
    }
};

TEST_F(PasteTargetsEndToEndTest, AShortcutDictationReachesTheProgramInsideXterm)
{
    test::TerminalWindow xterm;
    ASSERT_TRUE(xterm.show()) << "Debian's xterm is installed";
    ASSERT_NO_FATAL_FAILURE(copiedBefore("copié avant"));

    const Said said = dictateAndStop(R"({"text": "git status"})");
    ASSERT_TRUE(test::spinUntil([&] { return xterm.typed() == QByteArray("git status"); }, 5s))
        << xterm.typed().toStdString();
    EXPECT_EQ(said.overlay, QStringLiteral("Collé !"));
    EXPECT_EQ(said.page, QStringLiteral("Collé dans la fenêtre active"));
    EXPECT_FALSE(app->dictation().errorMessage().has_value()) << app->dictation().errorMessage()->toStdString();
    ASSERT_TRUE(test::spinUntil([&] { return clipboardHolds() == QByteArray("copié avant"); }, 3s))
        << "what was copied before comes back once the terminal has the text";
}

// While the text is handed to the program in front, Tirn's windows draw nothing, for as long as
// they say nothing of the paste: their drawing does not compete with the program's read of the
// text. The finished state is drawn after.
TEST_F(PasteTargetsEndToEndTest, TirnsWindowsDrawNothingWhileTheTextIsHandedOver)
{
    test::TerminalWindow xterm;
    ASSERT_TRUE(xterm.show()) << "Debian's xterm is installed";
    std::optional<QElapsedTimer> handingOver;
    int handovers = 0;
    QObject::connect(&app->dictation(), &DictationController::handingOver, app.get(), [&](bool underWay) {
        handingOver.reset();
        if (underWay) {
            handingOver.emplace();
            handingOver->start();
            ++handovers;
        }
    });
    int drawnMeanwhile = 0;
    int overlayDrawnAfter = 0;
    DrawingWatch watch;
    watch.drawn = [&](QWidget* widget) {
        if (handingOver && handingOver->elapsed() < DictationController::pastingNoticeDelay.count() - 30)
            ++drawnMeanwhile;
        else if (!handingOver && handovers > 0 && RecorderHUD::shared().panel()
                 && widget->window() == RecorderHUD::shared().panel()->window())
            ++overlayDrawnAfter;
    };

    const Said said = dictateAndStop(R"({"text": "git status"})");
    ASSERT_TRUE(test::spinUntil([&] { return xterm.typed() == QByteArray("git status"); }, 5s))
        << xterm.typed().toStdString();
    EXPECT_EQ(handovers, 1);
    EXPECT_EQ(drawnMeanwhile, 0);
    EXPECT_EQ(said.overlay, QStringLiteral("Collé !"));
    EXPECT_TRUE(test::spinUntil([&] { return overlayDrawnAfter > 0; }, 2s)) << "the finished state is drawn";
}

// mate-terminal pastes on its Ctrl+Shift+V only once it has seen the clipboard's new owner offer
// text: over a picture copied before, the dictation still reaches the program inside it.
TEST_F(PasteTargetsEndToEndTest, AShortcutDictationOverAPictureReachesTheProgramInsideMateTerminal)
{
    test::TerminalWindow mate(test::TerminalWindow::Program::mateTerminal);
    ASSERT_TRUE(mate.show()) << "Debian's mate-terminal is installed";
    ASSERT_TRUE(test::imageCopiedBefore());

    const Said said = dictateAndStop(R"({"text": "git log"})");
    ASSERT_TRUE(test::spinUntil([&] { return mate.typed() == QByteArray("git log"); }, 5s))
        << mate.typed().toStdString();
    EXPECT_EQ(said.overlay, QStringLiteral("Collé !"));
    EXPECT_EQ(said.page, QStringLiteral("Collé dans la fenêtre active"));
    EXPECT_FALSE(app->dictation().errorMessage().has_value()) << app->dictation().errorMessage()->toStdString();
    ASSERT_TRUE(test::spinUntil([] { return test::clipboardTargets().contains("image/png"); }, 3s))
        << "the picture comes back once the terminal has the text";
}

// A terminal whose class we do not know gets Ctrl+V, which it hands to its program as ^V: the
// text never left the clipboard, and nothing says it was pasted.
TEST_F(PasteTargetsEndToEndTest, ADictationIntoATerminalThatIgnoresTheKeystrokeStaysOnTheClipboard)
{
    test::TerminalWindow unknown(QStringLiteral("Nimbus"));
    ASSERT_TRUE(unknown.show()) << "Debian's xterm is installed";
    ASSERT_NO_FATAL_FAILURE(copiedBefore("copié avant"));

    const Said said = dictateAndStop(R"({"text": "git status"})");
    EXPECT_TRUE(said.overlayBefore.contains(QStringLiteral("Collage…"))) << said.overlayBefore.join(u'|').toStdString();
    EXPECT_EQ(said.overlay, QStringLiteral("Collage incertain"));
    EXPECT_EQ(said.page, QStringLiteral("Collage incertain — le texte reste dans le presse-papiers"));
    EXPECT_TRUE(app->dictation().errorMessage().has_value());
    test::spinFor(1500ms);
    EXPECT_EQ(clipboardHolds(), QByteArray("git status")) << "the old content never comes back over the text";
    EXPECT_EQ(unknown.typed(), QByteArray("\x16"));
    ASSERT_EQ(storedDictations().size(), 1u);
}

// Starting Tirn again while a dictation records (from a launcher, a terminal): the window the
// user dictates into keeps the focus and gets the text; Tirn's window comes forward after.
TEST_F(PasteTargetsEndToEndTest, ASecondLaunchDuringARecordingLeavesThePasteInTheUsersWindow)
{
    AppInstanceGuard guard;
    ASSERT_TRUE(guard.listen());
    app->answerLaterLaunches(guard);
    startRecording(R"({"text": "reste dans ma fenêtre"})");

    test::AppProcess second;
    second.start();
    ASSERT_TRUE(second.waitForExit(30s));
    EXPECT_EQ(second.exitCode(), 0) << "the second launch handed over and ended";
    test::spinFor(500ms);
    EXPECT_TRUE(focused.window.isActiveWindow()) << "the user's window keeps the focus";

    const Said said = stopAndNoteWhatIsSaid();
    EXPECT_EQ(focused.edit->text(), QStringLiteral("reste dans ma fenêtre"));
    EXPECT_EQ(said.overlay, QStringLiteral("Collé !"));
    EXPECT_EQ(said.page, QStringLiteral("Collé dans la fenêtre active"));
    EXPECT_TRUE(test::spinUntil([&] { return app->mainWindow() && app->mainWindow()->isActiveWindow(); }, 5s))
        << "asked for, the main window comes once the text is delivered";
}

// The user went back to one of Tirn's windows while the text was on its way: a paste would land
// in one of Tirn's screens, so the text is only copied, and the overlay and the page both say so.
TEST_F(PasteTargetsEndToEndTest, ATextWhoseWindowInFrontIsOneOfOursIsOnlyCopiedAndBothSaySo)
{
    startRecording(R"({"text": "pour le presse-papiers"})");
    app->showMainWindow();
    ASSERT_TRUE(test::spinUntil([&] { return app->mainWindow()->isActiveWindow(); }, 5s));

    const Said said = stopAndNoteWhatIsSaid();
    EXPECT_EQ(said.overlay, QStringLiteral("Copié !"));
    EXPECT_EQ(said.page, QStringLiteral("Copié dans le presse-papiers"));
    EXPECT_EQ(clipboardHolds(), QByteArray("pour le presse-papiers"));
    test::spinFor(TextInsertion::readWait);
    EXPECT_EQ(clipboardHolds(), QByteArray("pour le presse-papiers")) << "nothing comes back over it";
    EXPECT_TRUE(focused.edit->text().isEmpty());
}

} // namespace tirn
