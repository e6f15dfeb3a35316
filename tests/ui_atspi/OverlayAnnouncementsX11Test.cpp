// What a screen reader says of a dictation made from the shortcut into another window, heard
// as Orca hears it, through the accessibility bus: each line of the overlay that tells what
// became of it ("Collé !", "Collage incertain", "Déjà en cours"…) and a failure come as a
// notification, and the window the user types in keeps the keyboard. The running application,
// on the session's real X server, from the virtual microphone, with the vendor on loopback.
#include "AtspiEvents.h"
#include "dictation_e2e/AppShortcutFixture.h"
#include "platform/PasteOutcome.h"
#include "support/ConsentDialogs.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"
#include "ui/overlay/RecorderHUD.h"
#include "ui/overlay/RecorderHUDPanel.h"
#include "ui/overlay/RecorderHUDView.h"

#include <QDir>
#include <QLabel>
// Xlib's macros last, after every Qt header.
#include "support/X11Windows.h"

using namespace std::chrono_literals;

namespace tirn {

class OverlayAnnouncementsX11Test : public AppShortcutFixture {
protected:
    void SetUp() override
    {
        AppShortcutFixture::SetUp();
        if (HasFatalFailure())
            return;
        QString problem;
        ASSERT_TRUE(events.start(app->mainWindow(), &problem)) << qPrintable(problem);
    }

    // The keyboard still where the user types, whatever was said meanwhile.
    void expectFocusKept()
    {
        EXPECT_EQ(test::x11InputFocus(), Window(focused.window.winId()));
        EXPECT_TRUE(focused.edit->hasFocus());
    }

    std::string heardSoFar() const
    {
        QStringList all;
        for (const auto& e : events.events())
            all << QStringLiteral("%1 %2 %3 %4").arg(e.type).arg(e.detail1).arg(e.role, e.name);
        return all.join(QStringLiteral(" | ")).toStdString();
    }

    // The notifications heard after the first `from`.
    QStringList heardSince(qsizetype from) const { return events.notifications().mid(from); }
    // The same, as one text for the test's messages (an empty notification reads "«»").
    std::string saidSince(qsizetype from) const
    {
        QStringList said;
        for (const QString& name : heardSince(from))
            said << QStringLiteral("«%1»").arg(name);
        return said.join(QLatin1Char(' ')).toStdString();
    }

    // Presses the shortcut to start a dictation and lets the overlay come up; nothing may be
    // said for the start itself.
    void startFromTheShortcut(int dictation, std::chrono::milliseconds listened = 700ms)
    {
        const qsizetype before = events.notifications().size();
        ASSERT_TRUE(pressToggleShortcut());
        ASSERT_TRUE(waitForState(RecordingState::recording, 5s));
        ASSERT_TRUE(RecorderHUD::shared().panel() && RecorderHUD::shared().panel()->isVisible());
        test::spinFor(listened); // what the overlay's showing would say has come by now
        EXPECT_EQ(saidSince(before), "") << "at the start of dictation " << dictation;
    }

    test::AtspiEvents events;
};

TEST_F(OverlayAnnouncementsX11Test, WhatBecameOfADictationIsSaidWithoutTakingTheFocus)
{
    recordFromTheShortcut(R"({"text": "bonjour tout le monde"})");
    ASSERT_TRUE(pressToggleShortcut());
    ASSERT_TRUE(waitForState(RecordingState::finished, 10s))
        << app->dictation().errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(test::spinUntil([&] { return focused.edit->text() == QStringLiteral("bonjour tout le monde"); }, 5s));
    ASSERT_EQ(app->dictation().pasteOutcome(), PasteOutcome::pasted);
    EXPECT_TRUE(events.waitForNotification(QStringLiteral("Collé !"), 5s)) << heardSoFar();
    EXPECT_EQ(RecorderHUD::shared().view()->middleLabel()->text(), QStringLiteral("Collé !"));
    expectFocusKept();
}

TEST_F(OverlayAnnouncementsX11Test, APressWhileADictationIsFinishedIsSaid)
{
    ASSERT_NO_FATAL_FAILURE(stopIntoASlowVendor(R"({"text": "la réponse lente"})"));
    ASSERT_TRUE(pressToggleShortcut());
    EXPECT_TRUE(test::spinUntil([&] { return app->dictation().busyNoticeShown(); }, 3s));
    EXPECT_TRUE(events.waitForNotification(QStringLiteral("Déjà en cours"), 3s)) << heardSoFar();
    expectFocusKept();
    ASSERT_TRUE(test::spinUntil([&] { return focused.edit->text() == QStringLiteral("la réponse lente"); }, 10s));
}

// The overlay comes up for the first time to answer the press: the answer is said all the same.
TEST_F(OverlayAnnouncementsX11Test, APressWhileAFileOfTheMainWindowIsTranscribedIsSaid)
{
    addMode(QStringLiteral("Normal"));
    server.replyAfter(shortcutGroqPath, 4s, 200, R"({"text": "un fichier"})");
    const QString wav = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("memo.wav"));
    ASSERT_TRUE(test::writeWav(wav, test::speechSamples()));
    ASSERT_EQ(RecorderHUD::shared().panel(), nullptr);
    QCoro::Task<> transcribing = app->dictation().transcribeFile(QUrl::fromLocalFile(wav));
    ASSERT_TRUE(test::spinUntil([&] { return speechRequests().size() == 1; }, 10s));
    ASSERT_TRUE(pressToggleShortcut());
    EXPECT_TRUE(events.waitForNotification(QStringLiteral("Déjà en cours"), 3s)) << heardSoFar();
    expectFocusKept();
    test::await(std::move(transcribing));
}

TEST_F(OverlayAnnouncementsX11Test, ADictationThatFailsIsSaid)
{
    // Stopped at once: too short to hold anything.
    addMode(QStringLiteral("Normal"));
    feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::sine(1.0, 0.3));
    ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
    ASSERT_TRUE(pressToggleShortcut());
    ASSERT_TRUE(waitForState(RecordingState::recording, 5s));
    ASSERT_TRUE(pressToggleShortcut());
    ASSERT_TRUE(test::spinUntil([&] { return app->dictation().errorMessage().has_value(); }, 5s));
    const QString failure = *app->dictation().errorMessage();
    EXPECT_TRUE(events.waitForNotification(failure, 3s)) << qPrintable(failure) << " among " << heardSoFar();
    EXPECT_TRUE(server.requests().empty());
    expectFocusKept();
}

// Three dictations in a row, the overlay shown for each: each outcome is said once, when it
// happens, and the overlay coming up for the next one says nothing, neither the last outcome
// again nor an empty notification.
TEST_F(OverlayAnnouncementsX11Test, EachOutcomeIsSaidOnceAndNothingAtTheStarts)
{
    addMode(QStringLiteral("Normal"));
    server.reply(shortcutGroqPath, 200, R"({"text": "bonjour tout le monde"})");
    feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::sine(1.0, 0.3));
    ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
    const auto afterFinish = [&] {
        return test::spinUntil([&] { return app->dictation().state() == RecordingState::idle; }, 10s);
    };

    // 1: pasted.
    ASSERT_NO_FATAL_FAILURE(startFromTheShortcut(1));
    test::spinFor(1200ms);
    qsizetype before = events.notifications().size();
    ASSERT_TRUE(pressToggleShortcut());
    ASSERT_TRUE(waitForState(RecordingState::finished, 10s))
        << app->dictation().errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(events.waitForNotification(QStringLiteral("Collé !"), 5s)) << heardSoFar();
    ASSERT_TRUE(afterFinish());
    EXPECT_EQ(saidSince(before), "«Collé !»");

    // 2: stopped soon, too short to hold anything (under half a second): its failure.
    ASSERT_NO_FATAL_FAILURE(startFromTheShortcut(2, 250ms));
    before = events.notifications().size();
    ASSERT_TRUE(pressToggleShortcut());
    ASSERT_TRUE(test::spinUntil([&] { return app->dictation().errorMessage().has_value(); }, 5s));
    const QString failure = *app->dictation().errorMessage();
    ASSERT_TRUE(test::spinUntil([&] { return heardSince(before).contains(failure); }, 5s)) << heardSoFar();
    ASSERT_TRUE(afterFinish());
    test::spinFor(500ms);
    EXPECT_EQ(saidSince(before), QStringLiteral("«%1»").arg(failure).toStdString());

    // 3: pasted again.
    ASSERT_NO_FATAL_FAILURE(startFromTheShortcut(3));
    test::spinFor(1200ms);
    before = events.notifications().size();
    ASSERT_TRUE(pressToggleShortcut());
    ASSERT_TRUE(waitForState(RecordingState::finished, 10s))
        << app->dictation().errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(test::spinUntil([&] { return !heardSince(before).isEmpty(); }, 5s)) << heardSoFar();
    ASSERT_TRUE(afterFinish());
    EXPECT_EQ(saidSince(before), "«Collé !»");
    expectFocusKept();
}

// The question for a vendor comes up while the user dictates into another window: it is said,
// and once answered with the pointer (which gives the question the keyboard), the text goes
// into the window it was dictated into, which has the keyboard again.
TEST_F(OverlayAnnouncementsX11Test, TheQuestionIsSaidAndTheTextGoesWhereItWasDictated)
{
    dictateAsANewUser();
    ConsentDialog* dialog = groqQuestion();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(test::spinUntil(
        [&] {
            for (const QString& said : events.notifications())
                if (said.startsWith(QStringLiteral("Envoyer tes dictées à Groq ? Tirn enverra l'audio de tes dictées"))
                    && said.endsWith(QStringLiteral("Autoriser ou Refuser")))
                    return true;
            return false;
        },
        3s))
        << heardSoFar();
    ASSERT_TRUE(clickAnswer(dialog, 0));
    ASSERT_TRUE(waitForState(RecordingState::finished, 10s))
        << app->dictation().errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(app->dictation().pasteOutcome(), PasteOutcome::pasted);
    EXPECT_TRUE(test::spinUntil([&] { return focused.edit->text() == QStringLiteral("bonjour tout le monde"); }, 5s))
        << focused.edit->text().toStdString();
    expectFocusKept();
}

TEST_F(OverlayAnnouncementsX11Test, EveryLineOfAFinishedDictationIsSaid)
{
    RecorderHUD& hud = RecorderHUD::shared();
    hud.show();
    RecorderHUDView* view = hud.view();
    ASSERT_NE(view, nullptr);
    for (const PasteOutcome outcome :
         {PasteOutcome::pasted, PasteOutcome::unconfirmed, PasteOutcome::notPosted, PasteOutcome::copied}) {
        view->setState(RecordingState::transcribing);
        view->setPasteOutcome(outcome);
        view->setState(RecordingState::finished);
        const QString line = paste_outcome::overlayText(outcome);
        EXPECT_TRUE(events.waitForNotification(line, 3s)) << qPrintable(line) << " among " << heardSoFar();
    }
    expectFocusKept();
    hud.hide();
}

} // namespace tirn
