/*
 * Runs ready-made sound files through a controller and an offline queue, and checks when a
 * dictation is sent, when consent is asked and what the user is told. A dictation that cannot
 * leave is stored as pending with the reason for its wait, and the tests read it back from the
 * store. Later passes, a relaunch by the user or a newly saved key then decide whether it goes.
 * Most checks rest on two running totals, the requests the local server received and the questions
 * the prompter was asked, so the order of steps within a test matters.
 */
#include "core/SecretsVault.h"
#include "core/SharedDefaults.h"
#include "dictation/DictationTestFixture.h"
#include "dictation/PendingWait.h"
#include "support/FakeConsentPrompter.h"
#include "support/FakeNetworkPathMonitor.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

namespace tirn::test {
namespace {

// The first dictations of a new user: nothing consented to yet, the real controller handing
// its failures to a real offline queue, and the vendors on one local server that counts
// what reaches it.
class FirstDictationsTest : public DictationTestFixture {
protected:
    // Answer 0 allows the vendor and 1 refuses it; the answer holds until setAnswer() changes it.
    FakeConsentPrompter prompter{0};
    // Points into the queue made last, which owns the monitor: another makeQueue() call moves it
    // to the new queue's monitor.
    FakeNetworkPathMonitor* network = nullptr;
    std::unique_ptr<OfflineTranscriptionQueue> queue;
    // Passes finished by any queue from makeQueue(), added up over the whole test.
    int passes = 0;

    void SetUp() override
    {
        DictationTestFixture::SetUp();
        // A fresh profile: no vendor has been allowed.
        SettingsSuite::group()->setStringArray(QString::fromLatin1(ThirdPartyConsentCenter::grantedVendorsKey), {});
        ThirdPartyConsentCenter::shared().setPrompter(&prompter);
        queue = makeQueue();
        // The queue is handed over at construction, so the controller built by the base SetUp,
        // which uses the shared queue, is replaced and its settings are made again below.
        controller = std::make_unique<DictationController>(sharedCollaborators(*queue));
        controller->setModelContext(context.get());
        controller->claude().setBaseUrl(server.baseUrl());
        controller->setSounds(&sounds);
        controller->setOverlay(&overlay);
        server.reply(groqPath, 200, speechAnswer(QStringLiteral("bonjour")));
    }

    // The controller goes before the queue it was given. The consent center is shared by the whole
    // process while the prompter belongs to this fixture, so it is unhooked before the fixture
    // disappears. The base TearDown then finds an empty controller pointer, and resetting it again
    // does nothing.
    void TearDown() override
    {
        test::spinFor(std::chrono::milliseconds(50));
        controller.reset();
        queue.reset();
        ThirdPartyConsentCenter::shared().setPrompter(nullptr);
        DictationTestFixture::TearDown();
    }

    std::unique_ptr<OfflineTranscriptionQueue> makeQueue()
    {
        auto monitor = std::make_unique<FakeNetworkPathMonitor>();
        // Taken before the move below, which leaves `monitor` empty.
        network = monitor.get();
        auto made = std::make_unique<OfflineTranscriptionQueue>(std::move(monitor), CategorizationManager::shared());
        QObject::connect(made.get(), &OfflineTranscriptionQueue::drainFinished, [this] { ++passes; });
        return made;
    }
    // A launch: the queue gets the controller's services and runs the pass the start asks for.
    void launch(OfflineTranscriptionQueue& target)
    {
        // The count runs on across launches and queues, so the wait is for one pass more than
        // before, not for a fixed number. The short spin afterwards lets a follow-up pass begin,
        // and the last wait sees it through.
        const int before = passes;
        target.start(&controller->transcription(), &controller->claude(), context.get());
        ASSERT_TRUE(test::spinUntil([&] { return passes > before; }));
        test::spinFor(std::chrono::milliseconds(50));
        ASSERT_TRUE(test::spinUntil([&] { return !target.isProcessing(); }));
    }

    // One file per name, so a dictation still waiting does not share its source with the next one.
    QUrl recording(const QString& name)
    {
        const QString path = TestEnvironment::root() + QLatin1Char('/') + name;
        EXPECT_TRUE(test::writeWav(path, test::speechSamples()));
        return QUrl::fromLocalFile(path);
    }
    // Skips the microphone: a file and no ready text make the controller transcribe, which is what
    // leads to the speech vendor.
    void dictate(const std::shared_ptr<TranscriptionMode>& mode, const QString& name)
    {
        test::await(controller->process(recording(name), std::nullopt, mode, context.get(), true, false, 2.0));
    }

    // A wrong count is reported without stopping the test, and the result is null when nothing
    // waits, so callers assert it before use.
    std::shared_ptr<Transcription> onlyWaiting()
    {
        std::shared_ptr<Transcription> found;
        int count = 0;
        for (const auto& t : storedDictations()) {
            if (t->isOfflinePending()) {
                found = t;
                ++count;
            }
        }
        EXPECT_EQ(count, 1);
        return found;
    }
    // Fetches anew at each call, so polling it shows what the queue has saved meanwhile. Null when
    // the id is not in the store.
    std::shared_ptr<Transcription> stored(const QUuid& id)
    {
        for (const auto& t : storedDictations())
            if (t->id == id)
                return t;
        return nullptr;
    }
    size_t uploads() const { return requestsTo(groqPath).size(); }
};

TEST_F(FirstDictationsTest, ARefusedDictationLeavesOnlyWhenTheUserRelaunchesIt)
{
    const auto mode = addMode(QStringLiteral("Normal"));
    // uploads() counts the requests to Groq's path alone; with another provider its zeros would
    // prove nothing.
    ASSERT_EQ(mode->transcriptionProvider(), TranscriptionProvider::groq);
    launch(*queue);

    // "Refuser": nothing leaves, the dictation is kept and says why.
    prompter.setAnswer(1);
    dictate(mode, QStringLiteral("refusee.wav"));
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(
        controller->errorMessage(),
        QStringLiteral("Envoi à Groq refusé — dictée gardée sans être envoyée ; relance-la depuis l'historique si tu "
                       "changes d'avis."));
    const auto refused = onlyWaiting();
    ASSERT_TRUE(refused);
    const QUuid refusedID = refused->id;
    const std::optional<PendingWait> wait = PendingWait::ofJson(refused->pendingRetryMetaJSON);
    ASSERT_TRUE(wait.has_value());
    EXPECT_TRUE(wait->isRefused());
    EXPECT_EQ(wait->vendor(), QStringLiteral("groq"));

    // "Autoriser" on the next dictation sends that one only, then and in every later pass.
    prompter.setAnswer(0);
    dictate(mode, QStringLiteral("autorisee.wav"));
    // The one upload is the second dictation's: allowing the vendor does not carry the refused one
    // along.
    EXPECT_EQ(uploads(), 1u);
    ASSERT_TRUE(test::spinUntil([&] { return controller->state() == RecordingState::idle; }));
    // A network reported as usable sets off a pass, the occasion on which the refused dictation
    // could wrongly leave.
    network->report(FakeNetworkPathMonitor::satisfiedPath());
    test::spinFor(std::chrono::milliseconds(100));
    ASSERT_TRUE(test::spinUntil([&] { return !queue->isProcessing(); }));
    EXPECT_EQ(uploads(), 1u);

    // A later launch finds it in the folder and leaves it there.
    auto relaunched = makeQueue();
    // A second queue over the same folder plays the part of a new process.
    launch(*relaunched);
    EXPECT_EQ(uploads(), 1u);
    ASSERT_TRUE(stored(refusedID));
    EXPECT_TRUE(stored(refusedID)->isOfflinePending());
    // One question for each of the two dictations; the passes and the launch added none.
    EXPECT_EQ(prompter.questions().size(), 2);

    // "Relancer": the vendor is allowed by now, so it goes without a question.
    relaunched->relaunch(refusedID);
    ASSERT_TRUE(test::spinUntil([&] {
        const auto t = stored(refusedID);
        return t && !t->isOfflinePending();
    }));
    // One for the allowed dictation and one for the relaunched one.
    EXPECT_EQ(uploads(), 2u);
    EXPECT_EQ(stored(refusedID)->text, QStringLiteral("bonjour"));
    EXPECT_EQ(prompter.questions().size(), 2);
}

TEST_F(FirstDictationsTest, RelaunchingARefusedDictationAsksAgainWhileTheVendorIsNotAllowed)
{
    const auto mode = addMode(QStringLiteral("Normal"));
    launch(*queue);
    prompter.setAnswer(1);
    dictate(mode, QStringLiteral("refusee.wav"));
    const auto refused = onlyWaiting();
    ASSERT_TRUE(refused);

    // Refused again: asked, nothing sent, still waiting for the user.
    queue->relaunch(refused->id);
    // Both conditions are needed: the queue may look idle before the relaunch begins, and the
    // question comes while it is still at work.
    ASSERT_TRUE(test::spinUntil([&] { return prompter.questions().size() == 2 && !queue->isProcessing(); }));
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(uploads(), 0u);
    EXPECT_TRUE(stored(refused->id)->isOfflinePending());
    // The refusal uses up the request, so only a new relaunch() can try again.
    EXPECT_FALSE(queue->isRelaunchRequested(refused->id));
    EXPECT_TRUE(PendingWait::ofJson(stored(refused->id)->pendingRetryMetaJSON)->isRefused());

    // Allowed this time.
    prompter.setAnswer(0);
    queue->relaunch(refused->id);
    ASSERT_TRUE(test::spinUntil([&] { return !stored(refused->id)->isOfflinePending(); }));
    EXPECT_EQ(uploads(), 1u);
    // One for the dictation and one for each of the two relaunches.
    EXPECT_EQ(prompter.questions().size(), 3);
}

TEST_F(FirstDictationsTest, WithoutAKeyNothingIsAskedNorSentAndSavingTheKeySendsIt)
{
    const auto mode = addMode(QStringLiteral("Normal"));
    KeychainManager::shared().deleteKey(KeychainKey::groqAPIKey);
    SecretsVault& vault = controller->vault();
    // Watches the controller's own vault, the one the key is saved through further down.
    queue->watchKeys(vault);
    launch(*queue);

    dictate(mode, QStringLiteral("sans-cle.wav"));
    // The missing key is noticed before consent comes up: no question is put for a dictation that
    // could not leave anyway.
    EXPECT_TRUE(prompter.questions().isEmpty());
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(controller->errorMessage(),
              QStringLiteral("Clé API Groq manquante — dictée gardée ; ajoute la clé dans Réglages › Clés API et elle "
                             "partira aussitôt."));
    const auto waiting = onlyWaiting();
    ASSERT_TRUE(waiting);
    const std::optional<PendingWait> wait = PendingWait::ofJson(waiting->pendingRetryMetaJSON);
    ASSERT_TRUE(wait.has_value());
    EXPECT_EQ(wait->kind(), PendingWait::Kind::missingKey);
    EXPECT_EQ(wait->vendor(), QStringLiteral("Groq"));

    // A pass tries it: still no key, still nothing asked or sent; it now backs off for long.
    network->report(FakeNetworkPathMonitor::satisfiedPath());
    test::spinFor(std::chrono::milliseconds(100));
    ASSERT_TRUE(test::spinUntil([&] { return !queue->isProcessing(); }));
    EXPECT_TRUE(prompter.questions().isEmpty());
    EXPECT_EQ(uploads(), 0u);
    // The dictation now has a time before which it is not retried; saving the key has to get it
    // past that delay.
    EXPECT_TRUE(queue->retryNotBefore().contains(PendingMeta::uuidText(waiting->id)));

    // The key is saved (as the settings save it): the dictation goes at once, after consent.
    const QList<Expected<void, KeychainError>> saved =
        test::await(vault.saveAll({{KeychainKey::groqAPIKey, QStringLiteral("gsk-nouvelle")}}));
    ASSERT_EQ(saved.size(), 1);
    ASSERT_TRUE(saved.first().has_value());
    ASSERT_TRUE(test::spinUntil([&] { return !stored(waiting->id)->isOfflinePending(); }));
    EXPECT_EQ(uploads(), 1u);
    // The first question of this test, put only once there is a key to send with.
    EXPECT_EQ(prompter.questions().size(), 1);
    EXPECT_EQ(stored(waiting->id)->text, QStringLiteral("bonjour"));
}

TEST_F(FirstDictationsTest, DifficultAudioIsRewrittenOnlyWithTheVendorsKey)
{
    auto mode = addMode(QStringLiteral("Local"));
    mode->transcriptionProviderRaw = transcription_provider::rawValue(TranscriptionProvider::parakeet);
    // With the mode's own rewriting off, a rewrite can only come from the setting turned on below.
    ASSERT_FALSE(mode->enableAIEnhancement);
    SharedDefaults::setBoolean(true, SharedDefaultsKey::autoEnhanceDifficult);
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("Texte réécrit.")));

    struct Case {
        const char* name;
        bool keyPresent;
        size_t rewrites;
        const char* text;
    };
    // The row without a key must come first: the server's count is never reset, so after the other
    // row it would read 1 where 0 is expected.
    const Case cases[] = {
        {"no Anthropic key: kept as it is, nothing asked", false, 0, "texte faible"},
        {"with the key: rewritten after consent", true, 1, "Texte réécrit."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.keyPresent)
            ASSERT_TRUE(KeychainManager::shared().save(QStringLiteral("test-key"), KeychainKey::anthropicAPIKey));
        else
            KeychainManager::shared().deleteKey(KeychainKey::anthropicAPIKey);
        // The prompter's total also runs on, so each row compares the difference. `rewrites`
        // serves for both checks: 0 requests and 0 questions, then 1 and 1.
        const qsizetype asked = prompter.questions().size();
        test::await(
            controller->process(std::nullopt, QStringLiteral("texte faible"), mode, context.get(), true, true, 2.0));
        EXPECT_EQ(requestsTo(anthropicPath).size(), c.rewrites);
        EXPECT_EQ(prompter.questions().size() - asked, qsizetype(c.rewrites));
        // Lacking the key is no error here: the text is kept as it was, without a message.
        EXPECT_EQ(controller->errorMessage(), std::nullopt);
        EXPECT_EQ(controller->lastText(), QString::fromUtf8(c.text));
        ASSERT_TRUE(test::spinUntil([&] { return controller->state() == RecordingState::idle; }));
    }
}

} // namespace
} // namespace tirn::test
