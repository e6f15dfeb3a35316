#pragma once

// The running application, dictating from its global toggle shortcut pressed on the session's
// real X server with xdotool, from the virtual microphone, with the vendors on loopback.
#include "ai/LLMTestFixture.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "dictation/DictationController.h"
#include "dictation/PrimaryShortcutMode.h"
#include "dictation_audio/MicFeeder.h"
#include "model/DictionaryEntry.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelStore.h"
#include "platform/GlobalShortcuts.h"
#include "speech/CloudEndpoints.h"
#include "speech/SpeechTestSupport.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "support/Await.h"
#include "support/ConsentDialogs.h"
#include "support/FocusedTextWindow.h"
#include "support/Xdotool.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/TirnApp.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>
// Xlib's macros last, after every Qt header.
#include "support/X11Windows.h"

using namespace std::chrono_literals;

namespace tirn {

inline constexpr const char* shortcutGroqPath = "/openai/v1/audio/transcriptions";

inline bool pressToggleShortcut()
{
    return test::xdotoolKey(QStringLiteral("super+alt+d"));
}

// The vendors on loopback and the program of the test, which each test starts.
class ShortcutDictationFixture : public test::LLMTestFixture {
protected:
    std::unique_ptr<TirnApp> app;
    std::unique_ptr<test::MicFeeder> feeder;
    test::FocusedTextWindow focused;

    void SetUp() override
    {
        LLMTestFixture::SetUp();
        CloudEndpoints::setBaseUrl(TranscriptionProvider::groq, QUrl(server.baseUrl()));
        SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.pauseMedia"), false);
    }

    void TearDown() override
    {
        test::spinFor(50ms);
        app.reset();
        feeder.reset();
        LLMTestFixture::TearDown();
    }

    // The start-up, without the scenes.
    void launch()
    {
        auto started = TirnApp::start();
        ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
        app = std::move(*started);
        app->dictation().claude().setBaseUrl(server.baseUrl());
    }

    bool waitForState(RecordingState state, std::chrono::milliseconds limit = 10s)
    {
        return test::spinUntil([&] { return app->dictation().state() == state; }, limit);
    }
};

// Launched, its main window shown, then the user back in the window they type into.
class AppShortcutFixture : public ShortcutDictationFixture {
protected:
    void SetUp() override
    {
        ShortcutDictationFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(launch());
        app->presentScenes();
        // The main window appears (the shortcuts got their handlers at the start-up), then the
        // user goes back to the program they type into.
        ASSERT_TRUE(test::spinUntil([&] { return app->appearance().namedShortcutsRegistered(); }, 5s));
        ASSERT_TRUE(focused.show());
        test::spinFor(300ms); // the grabs are in place
    }

    ModelContext& store() { return app->mainContext(); }

    // A mode of the test's own, made the active one: a first run already has its "Normal".
    std::shared_ptr<TranscriptionMode> addMode(const QString& name)
    {
        auto mode = std::make_shared<TranscriptionMode>(name);
        store().insert(mode);
        EXPECT_TRUE(store().save());
        app->dictation().selectMode(*mode);
        return mode;
    }

    std::vector<std::shared_ptr<Transcription>> storedDictations()
    {
        auto all = store().fetch<Transcription>();
        EXPECT_TRUE(all.has_value());
        return all ? *all : std::vector<std::shared_ptr<Transcription>>{};
    }

    std::vector<test::FakeHttpServer::Recorded> speechRequests()
    {
        std::vector<test::FakeHttpServer::Recorded> speech;
        for (const auto& r : server.requests())
            if (r.path == shortcutGroqPath)
                speech.push_back(r);
        return speech;
    }

    // A user who never agreed to any vendor, dictating in the default mode (Groq) into the
    // focused window, from the shortcut, with no language model taking part.
    void dictateAsANewUser()
    {
        SettingsSuite::group()->remove(QString::fromLatin1(ThirdPartyConsentCenter::grantedVendorsKey));
        SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);
        recordFromTheShortcut(R"({"text": "bonjour tout le monde"})");
        ASSERT_TRUE(pressToggleShortcut());
    }

    // In the "Normal" mode (Groq, which answers `vendorAnswer`), the shortcut starts a
    // dictation that then records 1.2 s of the virtual microphone.
    void recordFromTheShortcut(const char* vendorAnswer)
    {
        addMode(QStringLiteral("Normal"));
        server.reply(shortcutGroqPath, 200, vendorAnswer);
        feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::sine(1.0, 0.3));
        ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
        ASSERT_TRUE(pressToggleShortcut());
        ASSERT_TRUE(waitForState(RecordingState::recording, 5s));
        test::spinFor(1200ms);
    }

    // A dictation from the shortcut stopped, whose vendor takes 4 s to answer `slowAnswer`:
    // on return it is being transcribed, its audio sent.
    void stopIntoASlowVendor(const char* slowAnswer)
    {
        SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);
        recordFromTheShortcut(R"({"text": "rien"})");
        server.replyAfter(shortcutGroqPath, 4s, 200, slowAnswer);
        ASSERT_TRUE(pressToggleShortcut());
        ASSERT_TRUE(waitForState(RecordingState::transcribing, 5s));
        ASSERT_TRUE(test::spinUntil([&] { return speechRequests().size() == 1; }, 5s));
    }

    // Real hands let go of Super and Alt first and of D 0.8 s later, long after the text came:
    // the text reaches the focused window, or waits on the clipboard and the program says so.
    void stopLettingGoOfTheLetterLast(const QString& text)
    {
        ASSERT_TRUE(test::xdotool({QStringLiteral("keydown"), QStringLiteral("super+alt+d")}));
        ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("super+alt")}));
        ASSERT_TRUE(test::spinUntil([&] { return speechRequests().size() == 1; }, 5s));
        test::spinFor(800ms);
        ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("d")}));

        ASSERT_TRUE(waitForState(RecordingState::finished, 10s))
            << app->dictation().errorMessage().value_or(QString()).toStdString();
        ASSERT_TRUE(test::spinUntil([&] { return storedDictations().size() == 1; }, 5s));
        if (app->dictation().pasteOutcome() != PasteOutcome::pasted) {
            // Said not pasted ("Pas collé — Ctrl+V"): the text waits on the clipboard.
            test::spinFor(1100ms);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
            EXPECT_TRUE(focused.edit->text().isEmpty()) << focused.edit->text().toStdString();
        } else {
            // Said pasted ("Collé !"): the text really is in the window.
            EXPECT_TRUE(test::spinUntil([&] { return focused.edit->text() == text; }, 5s))
                << focused.edit->text().toStdString();
        }
    }

    // The question for Groq, on top of the window being typed in, which keeps the focus,
    // before anything was sent.
    ConsentDialog* groqQuestion()
    {
        ConsentDialog* dialog = test::waitForArmedConsentDialog();
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return nullptr;
        EXPECT_EQ(dialog->text(), QStringLiteral("Envoyer tes dictées à Groq ?"));
        const Window native = Window(dialog->winId());
        EXPECT_EQ(test::x11InputFocus(), Window(focused.window.winId()));
        EXPECT_GT(test::x11StackIndex(native), test::x11StackIndex(Window(focused.window.winId())));
        EXPECT_EQ(server.requestCount(), 0u) << "nothing leaves before the answer";
        return dialog;
    }

    static bool clickAnswer(ConsentDialog* dialog, int index)
    {
        QPushButton* button = dialog->answerButtons()[index];
        return test::xdotoolClickAt(button->mapToGlobal(button->rect().center()));
    }
};

} // namespace tirn
