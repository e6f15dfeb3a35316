#pragma once

// The real program dictating from its toggle shortcut on an X server of the test's own, from the
// session's virtual microphone, to a fake speech vendor on loopback, with a keyring the program
// and the test share (a private session bus).
#include "app/AppProcess.h"
#include "app/GroqUser.h"
#include "app/NoteTyping.h"
#include "app/StoredRecords.h"
#include "base/AppPaths.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "dictation_audio/MicFeeder.h"
#include "model/Transcription.h"
#include "speech/SystemRecognizer.h"
#include "support/Await.h"
#include "support/EndRequests.h"
#include "support/FakeHttpServer.h"
#include "support/PrivateDisplay.h"
#include "support/PrivateSecretService.h"
#include "support/RecordingsLeft.h"
#include "support/TkPasteTarget.h"

#include <QDir>
#include <QFile>

#include <memory>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tirn::test {

class RealProgramDictation {
public:
    static constexpr const char* groqSpeechPath = "/openai/v1/audio/transcriptions";

    // First: the program and the test share a keyring of their own (a private session bus).
    PrivateSecretService secrets;
    PrivateDisplay display;
    FakeHttpServer server;
    std::unique_ptr<MicFeeder> feeder;

    // A user who dictates to Groq (app/GroqUser.h).
    void prepare()
    {
        ASSERT_TRUE(secrets.isReady()) << "gnome-keyring on a private bus";
        ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
        becomeGroqUser(secrets);
    }

    void configure(AppProcess& app) const
    {
        app.setEnvironmentValue(QStringLiteral("DISPLAY"), display.name());
        app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        app.setEnvironmentValue(QStringLiteral("TIRN_GROQ_BASE_URL"), server.baseUrl());
    }

    // Starts the program and waits until its shortcuts are live.
    void launch(AppProcess& app) const
    {
        using namespace std::chrono_literals;
        configure(app);
        app.start();
        ASSERT_TRUE(app.waitForLogLine(QStringLiteral("APP lancement terminé"))) << qPrintable(app.standardError());
        spinFor(1s); // the start-up's key grabs, made on the display thread, have reached the server
    }

    bool pressShortcut() const
    {
        return display.xdotool({QStringLiteral("key"), QStringLiteral("super+alt+d")}).has_value();
    }

    // A left click at `x`, `y` in `window`.
    bool clickAt(const QString& window, int x, int y) const
    {
        return display
            .xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                      QString::number(y), QStringLiteral("click"), QStringLiteral("1")})
            .has_value();
    }

    // "Relancer" of the newest dictation, on the history page of the program's main window.
    void relaunchTheNewestDictation() const
    {
        using namespace std::chrono_literals;
        const std::optional<QString> window = focusedMainWindow(display);
        ASSERT_TRUE(window) << "the main window is on screen";
        ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+2")}));
        spinFor(1s);
        ASSERT_TRUE(clickAt(*window, 300, 83)) << "the dictation's row";
        spinFor(1s);
        ASSERT_TRUE(clickAt(*window, 1026, 128)) << "its Relancer";
    }

    // The recordings left in the runs' folders (and in the temporary folder, where none may be).
    static QStringList recordingsLeft() { return test::recordingFilesLeft(QStringLiteral("tirn-recording-*.m4a")); }

    // Starts a dictation with the shortcut and says the test sentence once into it, then pauses:
    // returns half a second after its last word, the recording still running.
    void sayTheSentence()
    {
        using namespace std::chrono_literals;
        const QByteArray speech = MicFeeder::file(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
        ASSERT_FALSE(speech.isEmpty()) << "pocketsphinx-testdata is installed";
        feeder = std::make_unique<MicFeeder>(speech + MicFeeder::silence(30));
        ASSERT_TRUE(feeder->startHeld()) << "the test session provides the virtual microphone";
        ASSERT_TRUE(pressShortcut());
        ASSERT_TRUE(spinUntil([] { return !recordingsLeft().isEmpty(); }, 10s)) << "recording";
        feeder->release();
        const double words = speech.size() / 2.0 / MicFeeder::rate;
        ASSERT_TRUE(spinUntil([&] { return feeder->playedSeconds() > words + 0.6; }, 15s));
    }

    // Starts the program and says the sentence into a dictation, as above; false on a failure.
    bool launchAndSayTheSentence(AppProcess& app)
    {
        launch(app);
        if (::testing::Test::HasFatalFailure())
            return false;
        sayTheSentence();
        return !::testing::Test::HasFatalFailure();
    }

    // Starts the program, says the sentence into a dictation meant for `target` (which has the
    // keyboard again once the program's window is up) and stops it; false on a failure.
    bool dictateTheSentenceInto(AppProcess& app, TkPasteTarget& target)
    {
        using namespace std::chrono_literals;
        launch(app);
        if (::testing::Test::HasFatalFailure())
            return false;
        EXPECT_TRUE(spinUntil([&] { return target.focus(); }, 10s)) << "the text field has the focus again";
        sayTheSentence();
        return !::testing::Test::HasFatalFailure() && pressShortcut();
    }

    // Asks the program to end as `request` says (support/EndRequests.h): a signal, or its "Quitter
    // Tirn" command from the main window's menu, brought forward first when `raiseTheWindow` (the
    // dictation was meant for another one).
    bool askTheEnd(AppProcess& app, int request, bool raiseTheWindow) const
    {
        if (request != quitterTirn)
            return app.sendSignal(request);
        if (raiseTheWindow) {
            const std::optional<QString> window = largestWindow(display, QStringLiteral("tirn"));
            if (!window || !display.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), *window}))
                return false;
        }
        return display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}).has_value();
    }

    // Until the history holds one dictation, and it no longer waits.
    static bool theOneDictationIsDone(std::chrono::milliseconds limit)
    {
        return spinUntil(
            [] {
                const auto rows = storedRecords<Transcription>();
                return rows.size() == 1 && !rows.front()->isOfflinePending();
            },
            limit);
    }

    // The session's runtime folder goes (a log-out removes it, a reboot empties it), and the
    // next session's comes empty.
    static void replaceTheRuntimeFolder()
    {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        ASSERT_FALSE(runtime.isEmpty());
        ASSERT_TRUE(QDir(runtime).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(runtime));
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
    }

    // What the system recogniser hears in the audio the offline queue keeps for `waiting`.
    static QString heardInQueuedAudio(const Transcription& waiting)
    {
        const std::optional<PendingMeta> meta =
            PendingMeta::fromJson(waiting.pendingRetryMetaJSON.value_or(QString()).toUtf8());
        if (!meta)
            return QStringLiteral("<no description>");
        const QString audio = QDir(OfflineTranscriptionQueue::pendingFolderURL()).filePath(meta->audioFile);
        SystemRecognizer recognizer;
        const Expected<QString, Failure> heard = await(recognizer.transcribe(audio, QStringLiteral("en-US"), {}));
        return heard ? *heard : QStringLiteral("<failed: ") + heard.error().localizedDescription() + QLatin1Char('>');
    }
};

} // namespace tirn::test
