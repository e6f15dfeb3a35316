// The real program pastes into a Tk window, a program that never asks for the clipboard's formats
// before it pastes: once it has pasted there in one run, the first dictation of the next run is
// pasted as quickly as the later ones, not kept waiting for a question that never comes. From the
// toggle shortcut on an X server of the test's own, from the virtual microphone, to a fake vendor
// on loopback.
#include "RealProgramDictation.h"
#include "support/TkPasteTarget.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

const QString kUnaskedLine = QStringLiteral("Paste keystroke sent without the program in front asking");

} // namespace

class FirstPasteOfARunEndToEndTest : public ::testing::Test, protected test::RealProgramDictation {
protected:
    test::TkPasteTarget target{display};
    std::atomic<int> answered{0};

    void SetUp() override
    {
        prepare();
        // Each dictation gets a word of its own.
        server.on(groqSpeechPath, [this](const httplib::Request&, httplib::Response& res) {
            const int n = ++answered;
            res.set_content(QStringLiteral(R"({"text":"mot%1 "})").arg(n).toStdString(), "application/json");
        });
        feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::sine(1.0, 0.3));
        ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
    }

    void TearDown() override { feeder.reset(); }

    // One dictation into the Tk window: the seconds from the stop press to its word in the field.
    double dictate()
    {
        const int word = answered + 1;
        EXPECT_TRUE(pressShortcut());
        test::spinFor(1200ms);
        QElapsedTimer sinceStop;
        EXPECT_TRUE(pressShortcut());
        sinceStop.start();
        EXPECT_TRUE(target.waitForText(QStringLiteral("mot%1").arg(word).toUtf8(), 20s))
            << target.printed().toStdString();
        const double seconds = sinceStop.nsecsElapsed() / 1e9;
        test::spinFor(2s); // finished, then idle again
        return seconds;
    }

    void launchInFrontOfTk(test::AppProcess& app)
    {
        launch(app);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(test::spinUntil([&] { return target.focus(); }, 10s)) << "the text field has the focus";
    }
};

TEST_F(FirstPasteOfARunEndToEndTest, TheFirstDictationOfARunIntoTkIsPastedAsQuicklyAsTheLaterOnes)
{
    {
        // A run where the user dictated there once.
        test::AppProcess app;
        ASSERT_NO_FATAL_FAILURE(launchInFrontOfTk(app));
        dictate();
        ASSERT_TRUE(app.sendSignal(SIGTERM));
        ASSERT_TRUE(app.waitForExit(10s));
    }
    const qsizetype unaskedBefore = test::debugLogLinesContaining(kUnaskedLine).size();

    test::AppProcess app;
    ASSERT_NO_FATAL_FAILURE(launchInFrontOfTk(app));
    const double first = dictate();
    EXPECT_EQ(test::debugLogLinesContaining(kUnaskedLine).size(), unaskedBefore)
        << "the first paste of the run waited for the program to ask";
    std::vector<double> later;
    for (int i = 0; i < 4; ++i)
        later.push_back(dictate());
    std::sort(later.begin(), later.end());
    const double laterP90 = later.back();
    std::printf("firstPaste.stopPressToText first %.1f ms, later %.1f %.1f %.1f %.1f ms\n", first * 1000,
                later[0] * 1000, later[1] * 1000, later[2] * 1000, later[3] * 1000);
    // A loaded machine's jitter aside, within the later ones' spread: the wait for a question was
    // 150 ms.
    EXPECT_LE(first, laterP90 + 0.04);
}

} // namespace tirn
