#pragma once

#include "ai/CategorizationManager.h"
#include "ai/LLMTestFixture.h"
#include "dictation/DictationController.h"
#include "dictation/MediaPauser.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "dictation/RecorderOverlay.h"
#include "dictation/TextInsertion.h"
#include "model/DictionaryEntry.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelStore.h"
#include "platform/PlatformLoader.h"
#include "platform/SystemSounds.h"
#include "platform/null/NullClipboard.h"
#include "speech/CloudEndpoints.h"
#include "speech/SpeechTestSupport.h"
#include "speech/TranscriptionManager.h"
#include "support/Await.h"
#include "support/FakeKeyboardInjector.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QStringList>

namespace tirn::test {

// What the application hands a controller it builds: the process-wide instances.
inline DictationController::Collaborators sharedCollaborators()
{
    return {
        .platform = PlatformLoader::shared(),
        .offlineQueue = OfflineTranscriptionQueue::shared(),
        .insertion = TextInsertion::shared(),
        .mediaPauser = MediaPauser::shared(),
        .selectionReader = PlatformLoader::shared().selectedTextReader(),
        .categorization = CategorizationManager::shared(),
        .cloud = CloudCallServices::process(),
    };
}

// The same, with an offline queue of the test's own.
inline DictationController::Collaborators sharedCollaborators(OfflineTranscriptionQueue& queue)
{
    const DictationController::Collaborators shared = sharedCollaborators();
    return {
        .platform = shared.platform,
        .offlineQueue = queue,
        .insertion = shared.insertion,
        .mediaPauser = shared.mediaPauser,
        .selectionReader = shared.selectionReader,
        .categorization = shared.categorization,
        .cloud = shared.cloud,
    };
}

// What the controller played, in order ("beep" for the alert).
class RecordingSounds : public SystemSounds {
public:
    QStringList played;
    void play(const QString& name) override { played.append(name); }
    void beep() override { played.append(QStringLiteral("beep")); }
};

class CountingOverlay : public RecorderOverlay {
public:
    int shown = 0;
    int hidden = 0;
    bool visible = false;
    void show(DictationController&) override
    {
        ++shown;
        visible = true;
    }
    void hide() override
    {
        ++hidden;
        visible = false;
    }
};

// A dictation controller over a real store file, with fake speech and language-model
// vendors on one local server (every key present, every vendor consented to).
class DictationTestFixture : public LLMTestFixture {
protected:
    static constexpr const char* groqPath = "/openai/v1/audio/transcriptions";
    static constexpr const char* anthropicPath = "/v1/messages";

    std::unique_ptr<DictationController> controller;
    RecordingSounds sounds;
    CountingOverlay overlay;

    std::vector<const RecordType*> recordTypes() const override { return ModelStore::allModels(); }

    void SetUp() override
    {
        LLMTestFixture::SetUp();
        CloudEndpoints::setBaseUrl(TranscriptionProvider::groq, QUrl(server.baseUrl()));
        controller = std::make_unique<DictationController>(sharedCollaborators());
        controller->setModelContext(context.get());
        controller->claude().setBaseUrl(server.baseUrl());
        controller->setSounds(&sounds);
        controller->setOverlay(&overlay);
    }

    void TearDown() override
    {
        // Tasks still queued by the controller (media pause, Return) run before it goes.
        test::spinFor(std::chrono::milliseconds(50));
        controller.reset();
        LLMTestFixture::TearDown();
    }

    std::shared_ptr<TranscriptionMode> addMode(const QString& name, qint64 sortOrder = 0)
    {
        auto mode = std::make_shared<TranscriptionMode>(name);
        mode->sortOrder = sortOrder;
        context->insert(mode);
        EXPECT_TRUE(context->save());
        return mode;
    }

    // "Murmelbrook", heard as "murmel brook", used everywhere.
    std::shared_ptr<DictionaryEntry> addEntry()
    {
        auto entry = std::make_shared<DictionaryEntry>(
            QStringLiteral("Murmelbrook"), QStringList{QStringLiteral("murmel brook")}, std::nullopt, qint64(7), true);
        context->insert(entry);
        EXPECT_TRUE(context->save());
        return entry;
    }

    // A one-second recording of real speech.
    QString recording()
    {
        const QString path = test::TestEnvironment::root() + QStringLiteral("/dictee.wav");
        EXPECT_TRUE(test::writeWav(path, test::speechSamples()));
        return path;
    }

    // The dictations as stored on disk, read through a context of their own.
    std::vector<std::shared_ptr<Transcription>> storedDictations()
    {
        auto fresh = container->makeContext();
        auto all = fresh->fetch<Transcription>();
        EXPECT_TRUE(all.has_value());
        return all ? *all : std::vector<std::shared_ptr<Transcription>>{};
    }

    std::vector<FakeHttpServer::Recorded> requestsTo(const std::string& path) const
    {
        std::vector<FakeHttpServer::Recorded> out;
        for (const auto& r : server.requests())
            if (r.path == path)
                out.push_back(r);
        return out;
    }

    static std::string speechAnswer(const QString& text)
    {
        return QJsonDocument(QJsonObject{{"text", text}}).toJson(QJsonDocument::Compact).toStdString();
    }

    bool waitForState(RecordingState state, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        return test::spinUntil([&] { return controller->state() == state; }, limit);
    }

    // Starts from a shortcut, records what the microphone hears for `length`, stops: the road
    // has run when this returns.
    void dictateFromShortcut(std::chrono::milliseconds length)
    {
        test::await(controller->start(DictationController::Trigger::hotkey));
        ASSERT_EQ(controller->state(), RecordingState::recording)
            << controller->errorMessage().value_or(QString()).toStdString();
        test::spinFor(length);
        test::await(controller->stop());
    }
};

// The same, pasting through a fake clipboard and keyboard.
class PastingDictationFixture : public DictationTestFixture {
protected:
    NullClipboard clipboard;
    FakeKeyboardInjector keyboard;
    TextInsertion insertion{clipboard, keyboard};

    void SetUp() override
    {
        DictationTestFixture::SetUp();
        keyboard.pastesFrom = &clipboard; // the window in front pastes what it is sent
        controller->setClipboard(&clipboard);
        controller->setTextInsertion(&insertion);
    }
};

} // namespace tirn::test
