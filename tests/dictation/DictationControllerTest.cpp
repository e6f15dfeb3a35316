/*
 * Drives one DictationController through finished, failed, refused and imported dictations and
 * checks what comes out: the stored record, the clipboard, the message, the sound, the overlay and
 * the state. Speech and rewrite requests go to a local fake server, so a test sets the replies
 * first, then awaits the controller, then reads back the recorded requests and the saved rows.
 * Live text takes the place of a recording where the speech request doesn't matter. Settings and
 * the notification centre are process-wide, and the controller reads modes from the context the
 * test writes to, so that set-up has to come before the call under test.
 */
#include "DictationTestFixture.h"
#include "base/Localization.h"
#include "base/NotificationCenter.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "core/StatsRefresher.h"
#include "core/StatsSnapshot.h"
#include "dictation/DictationPreferences.h"
#include "dictation/ModeChoice.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "dictation/TextInsertion.h"
#include "model/LearningSuggestion.h"
#include "model/PromptPreset.h"
#include "platform/linux/X11SelectedTextReader.h"
#include "platform/null/NullClipboard.h"
#include "support/FakeKeyboardInjector.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// The trailing space separates this prefix from the error text. The failure test matches the
// prefix, then requires a longer message, so the prefix alone doesn't pass.
const QString rewriteFailed = QStringLiteral("Amélioration IA échouée — transcription brute conservée. ");

} // namespace

class DictationControllerTest : public test::PastingDictationFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the next line needs the controller to exist.
        PastingDictationFixture::SetUp();
        controller->setSelectedTextReader(&reader);
    }

    // Runs the finishing road without audio: no file, the text already known, not an import, not
    // difficult audio, two seconds long. On return the controller is in the finished state with
    // its reset to idle still pending, which several tests build on.
    void finishWithLiveText(const std::shared_ptr<TranscriptionMode>& mode, const QString& text)
    {
        controller->setModelContext(context.get());
        test::await(controller->process(std::nullopt, text, mode, context.get(), true, false, 2.0));
    }

    // Takes the address of the inherited clipboard. Base class members are built before this one,
    // so the pointer refers to a finished object.
    X11SelectedTextReader reader{&clipboard};
};

TEST_F(DictationControllerTest, AnEmptyStoreGetsTheNormalModeOnce)
{
    // Asking for the active mode is what creates and saves the default one; nothing was added to
    // the store before this call.
    const auto mode = controller->activeMode();
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->name, QStringLiteral("Normal"));
    EXPECT_EQ(mode->transcriptionProvider(), TranscriptionProvider::groq);
    EXPECT_EQ(mode->transcriptionModel, QStringLiteral("whisper-large-v3-turbo"));
    EXPECT_FALSE(mode->enableAIEnhancement);
    EXPECT_EQ(mode->language, QStringLiteral("auto"));
    EXPECT_EQ(mode->sortOrder, 0);

    EXPECT_EQ(controller->activeMode()->id, mode->id);
    // A new context reads what was saved rather than the object in memory. One row shows that the
    // second activeMode() call reused the mode instead of adding another.
    auto fresh = container->makeContext();
    const auto saved = fresh->fetch<TranscriptionMode>();
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ(saved->front()->id, mode->id);
}

TEST_F(DictationControllerTest, AStaleActiveModeFallsBackToTheFirstBySortOrderAndStaysStored)
{
    // Inserted in the opposite order to sortOrder (2, then 1), so a fallback by insertion order
    // would pick the wrong mode and fail.
    const auto second = addMode(QStringLiteral("Second"), 2);
    const auto first = addMode(QStringLiteral("Premier"), 1);
    const QUuid stale = QUuid::createUuid();
    SharedDefaults::setString(stale.toString(QUuid::WithoutBraces).toUpper(), SharedDefaultsKey::activeModeID);
    // The fixture's controller was built before the stale id was written, so a second one is
    // needed to show what is read from the settings at the start.
    DictationController fresh(test::sharedCollaborators());
    fresh.setModelContext(context.get());
    EXPECT_EQ(fresh.activeModeID(), stale);
    EXPECT_EQ(fresh.activeMode()->id, first->id);
    // Falling back must not overwrite the stored id: its record may still arrive through a sync,
    // and then the choice has to hold.
    EXPECT_EQ(fresh.activeModeID(), stale);
    fresh.selectMode(*second);
    EXPECT_EQ(fresh.activeMode()->id, second->id);
}

TEST_F(DictationControllerTest, SelectingAModeWritesTheSharedSettingsAndPrewarms)
{
    const auto mode = addMode(QStringLiteral("Courriel"));
    QStringList prewarmed;
    // The callback is expected to run inside selectMode(), since the list is checked straight
    // afterwards with no wait.
    controller->setPrewarm([&](const TranscriptionMode& m) { prewarmed.append(m.name); });
    controller->selectMode(*mode);
    EXPECT_EQ(controller->activeModeID(), mode->id);
    // The id is stored in upper case without braces. The comparison is on the exact string, so a
    // change of form fails here even if it would still parse as the same id.
    EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::activeModeID),
              mode->id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::activeModeName), QStringLiteral("Courriel"));
    EXPECT_EQ(prewarmed, QStringList{QStringLiteral("Courriel")});
}

TEST_F(DictationControllerTest, TheLastDictatedModeComesBackWhenThePageIsShown)
{
    const auto b = addMode(QStringLiteral("B"), 0);
    const auto c = addMode(QStringLiteral("C"), 1);
    controller->selectMode(*b);
    finishWithLiveText(b, QStringLiteral("dicté avec B"));
    // Selecting C changes the active mode but must leave lastModeHome alone. That key is written
    // when a dictation finishes, so it still holds B.
    controller->selectMode(*c);
    controller->selectStoredMode(SharedDefaultsKey::lastModeHome);
    EXPECT_EQ(controller->activeModeID(), b->id);

    // A stored value that is no identifier changes nothing.
    SharedDefaults::setString(QStringLiteral("pas un identifiant"), SharedDefaultsKey::lastModeHome);
    // C is made active first because B has sort order 0: a wrong fallback to the first mode would
    // then show as a change.
    controller->selectMode(*c);
    controller->selectStoredMode(SharedDefaultsKey::lastModeHome);
    EXPECT_EQ(controller->activeModeID(), c->id);
}

TEST_F(DictationControllerTest, ASettingsSyncAdoptsTheSharedModeEvenBeforeItsRecordArrives)
{
    const auto local = addMode(QStringLiteral("Local"));
    // No record has this id, as happens when the settings arrive before the mode itself.
    const QUuid remote = QUuid::createUuid();
    SharedDefaults::setString(remote.toString(QUuid::WithoutBraces).toUpper(), SharedDefaultsKey::activeModeID);
    NotificationCenter::instance().post(NotificationCenter::cloudSettingsDidSync);
    // Posting may return before the controller has reacted, so the test runs the event loop until
    // the id changes, for two seconds at the most.
    ASSERT_TRUE(test::spinUntil([&] { return controller->activeModeID() == remote; }, 2s));
    EXPECT_EQ(controller->activeMode()->id, local->id) << "the first mode stands in until the record arrives";

    SharedDefaults::setString(QStringLiteral("garbage"), SharedDefaultsKey::activeModeID);
    NotificationCenter::instance().post(NotificationCenter::cloudSettingsDidSync);
    // When nothing should happen there is no change to wait for. The pause gives a late handler
    // time to run before the id is checked.
    test::spinFor(100ms);
    EXPECT_EQ(controller->activeModeID(), remote);
}

TEST_F(DictationControllerTest, SoundsAreOnUnlessStoredAsFalse)
{
    const QString key = QStringLiteral("tirn.mac.sounds");
    EXPECT_TRUE(DictationPreferences::soundsEnabled());
    SettingsSuite::standard().setBoolean(key, false);
    EXPECT_FALSE(DictationPreferences::soundsEnabled());
    // The text "false" is not a stored boolean, so it counts as no choice and the sounds stay on.
    SettingsSuite::standard().setString(key, QStringLiteral("false"));
    EXPECT_TRUE(DictationPreferences::soundsEnabled());
}

TEST_F(DictationControllerTest, DifficultAudioIsQuietOrLoudAndFlatWithEnoughSamples)
{
    struct Case {
        qint64 count;
        double mean;
        double variance;
        bool difficult;
    };
    // Twenty samples are the minimum. A mean below 0.09 is enough on its own, as the quiet row
    // passes with a large variance. A loud mean must lie above 0.22 and its variance below 0.0008,
    // and both limits are exclusive. The last row is flat but neither quiet nor loud.
    const Case cases[] = {
        {19, 0.01, 0.5, false},  // too few samples
        {20, 0.0899, 0.5, true}, // quiet
        {20, 0.09, 0.5, false},  // exactly at the limit
        {40, 0.23, 0.0007, true}, {40, 0.22, 0.0007, false}, {40, 0.23, 0.0008, false}, {40, 0.15, 0.0001, false},
    };
    for (const Case& c : cases) {
        DictationLevelStats stats;
        stats.count = c.count;
        stats.meanAcc = c.mean;
        // m2 holds the sum of squared deviations, so the wanted variance is multiplied by count -
        // 1. For 20 samples and a variance of 0.5 that gives 9.5; for 40 samples and 0.0007 it
        // gives 0.0273.
        stats.m2 = c.variance * double(c.count - 1);
        EXPECT_EQ(stats.isDifficult(), c.difficult) << c.count << " " << c.mean << " " << c.variance;
    }
}

TEST_F(DictationControllerTest, TheInstructionIsThePresetUnlessItIsGoneOrTrashed)
{
    auto mode = addMode(QStringLiteral("M"));
    mode->promptTemplate = QStringLiteral("  propre prompt ");
    // The spaces around the text are expected back: the mode's own prompt is returned as stored,
    // without trimming.
    EXPECT_EQ(ModeChoice::resolvedPrompt(*mode, *context), QStringLiteral("  propre prompt "));

    auto preset = std::make_shared<PromptPreset>();
    preset->prompt = QStringLiteral("Texte du préréglage");
    context->insert(preset);
    ASSERT_TRUE(context->save());
    mode->promptPresetID = preset->id;
    EXPECT_EQ(ModeChoice::resolvedPrompt(*mode, *context), QStringLiteral("Texte du préréglage"));
    // Changed without a save, so the lookup has to see the current value on the object the context
    // holds, not the last saved row.
    preset->isTrashed = true;
    EXPECT_EQ(ModeChoice::resolvedPrompt(*mode, *context), QStringLiteral("  propre prompt "));
    // An id that belongs to no preset stands for one that was deleted. The mode's own prompt
    // serves again, as it does for a trashed preset.
    mode->promptPresetID = QUuid::createUuid();
    EXPECT_EQ(ModeChoice::resolvedPrompt(*mode, *context), QStringLiteral("  propre prompt "));
}

TEST_F(DictationControllerTest, ARecordingIsTranscribedWithTheVocabularySavedAndCopiedThenIdle)
{
    addEntry();
    const auto mode = addMode(QStringLiteral("Normal"));
    // The spaces and the line break around the answer must be gone from the raw text below, while
    // "murmel brook" stays there as heard.
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("  bonjour murmel brook \n")));
    const QString file = recording();

    test::await(controller->process(QUrl::fromLocalFile(file), std::nullopt, mode, context.get(), true, false, 3.5));

    const auto speech = requestsTo(groqPath);
    ASSERT_EQ(speech.size(), 1u);
    // The vocabulary travels in the speech request's "prompt" field, which helps the engine before
    // the replacements run on its answer.
    const auto* prompt = test::findPart(speech[0].parts, "prompt");
    ASSERT_TRUE(prompt);
    EXPECT_NE(prompt->content.find("Murmelbrook"), std::string::npos) << prompt->content;
    EXPECT_TRUE(requestsTo(anthropicPath).empty());

    const auto stored = storedDictations();
    ASSERT_EQ(stored.size(), 1u);
    const Transcription& t = *stored[0];
    EXPECT_EQ(t.text, QStringLiteral("bonjour Murmelbrook"));
    // The raw layer is trimmed but not corrected. Replacing "murmel brook" by "Murmelbrook" shows
    // in the next layer and in the final text.
    EXPECT_EQ(t.rawWhisperText, QStringLiteral("bonjour murmel brook"));
    EXPECT_EQ(t.afterReplacementsText, QStringLiteral("bonjour Murmelbrook")) << "it differs from the raw text";
    EXPECT_FALSE(t.enhancedByAI);
    EXPECT_EQ(t.aiOutputText, std::nullopt);
    EXPECT_DOUBLE_EQ(t.duration, 3.5);
    EXPECT_EQ(t.modeName, QStringLiteral("Normal"));
    EXPECT_EQ(t.transcriptionProvider, QStringLiteral("groq"));
    EXPECT_EQ(t.transcriptionModel, QStringLiteral("whisper-large-v3-turbo"));
    ASSERT_TRUE(t.transcriptionSeconds.has_value());
    EXPECT_GT(*t.transcriptionSeconds, 0.0);
    EXPECT_EQ(t.aiSeconds, std::nullopt);

    EXPECT_EQ(clipboard.text(), QStringLiteral("bonjour Murmelbrook"));
    EXPECT_TRUE(keyboard.presses.isEmpty()) << "a dictation from the window is never pasted";
    EXPECT_EQ(controller->lastText(), QStringLiteral("bonjour Murmelbrook"));
    EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::lastModeHome),
              mode->id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(QFileInfo::exists(file)) << "the road never deletes the audio";
    EXPECT_EQ(sounds.played, QStringList{QStringLiteral("Glass")});

    // Read through a new context, so the count must have been saved. One replacement in the text
    // raises it from 0 to 1.
    auto entries = container->makeContext()->fetch<DictionaryEntry>();
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->front()->usageCount, 1);

    EXPECT_EQ(controller->state(), RecordingState::finished);
    EXPECT_TRUE(controller->hasPendingReset());
    // The finished state has to outlast one second so that it can be seen, then give way to idle
    // within about one more. A change to the reset delay must stay between these two bounds.
    test::spinFor(1000ms);
    EXPECT_EQ(controller->state(), RecordingState::finished);
    ASSERT_TRUE(waitForState(RecordingState::idle, 1s));
    EXPECT_FALSE(overlay.visible);
}

TEST_F(DictationControllerTest, TheTotalsAreRefreshedOffTheMainThreadAfterThePaste)
{
    const auto mode = addMode(QStringLiteral("Normal"));
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("un deux trois")));
    // An empty optional means the notification hasn't come yet. An empty clipboard is stored as an
    // empty string, so the two cases stay apart.
    std::optional<QString> copiedWhenTheTotalsRose; // the clipboard's text at that moment
    const auto conn = QObject::connect(&NotificationCenter::instance(), &NotificationCenter::posted,
                                       [&](const QString& name, const QVariantMap&) {
                                           if (name == NotificationCenter::dictatedWordsBestDidRise)
                                               copiedWhenTheTotalsRose = clipboard.text().value_or(QString());
                                       });

    test::await(
        controller->process(QUrl::fromLocalFile(recording()), std::nullopt, mode, context.get(), true, false, 2));
    // Waits for the refresher to be idle as well as for the notification, because the snapshot
    // loaded below must not be read halfway through a refresh.
    const bool refreshed =
        test::spinUntil([&] { return copiedWhenTheTotalsRose.has_value() && StatsRefresher::shared().isIdle(); });
    // The lambda refers to local variables, so it is disconnected before the assertions: a failed
    // ASSERT returns from the test at once and would leave it connected to a centre that outlives
    // them.
    QObject::disconnect(conn);
    ASSERT_TRUE(refreshed);
    ASSERT_TRUE(controller->lastText().has_value());
    EXPECT_EQ(*copiedWhenTheTotalsRose, *controller->lastText()) << "the text is out before the totals are read";
    const StatsSnapshot totals = StatsSnapshot::load();
    EXPECT_EQ(totals.totalCount, 1);
    EXPECT_EQ(totals.totalWords, 3);
}

TEST_F(DictationControllerTest, ARewriteKeepsEveryTextLayerAndItsCategory)
{
    addEntry();
    auto mode = addMode(QStringLiteral("IA"));
    mode->enableAIEnhancement = true;
    mode->promptTemplate = QStringLiteral("Rends-le formel.");
    // The answer ends with a metadata block. The text before it becomes the dictation, while the 2
    // and "email" inside it go to aiFixCount and categoryRaw.
    server.reply(
        anthropicPath, 200,
        anthropicAnswer(
            QStringLiteral("Bonjour, Murmelbrook.\n<mb-meta>{\"fixes\": 2, \"category\": \"email\"}</mb-meta>"), 100,
            20));
    finishWithLiveText(mode, QStringLiteral("bonjour murmel brook"));

    const auto llm = requestsTo(anthropicPath);
    ASSERT_EQ(llm.size(), 1u);
    // The rewrite is given the text after the replacements, not the raw one, between tags that
    // keep it apart from the instruction.
    EXPECT_EQ(firstTurn(llm[0]),
              QStringLiteral("Rends-le formel.\n\n<TRANSCRIPT>\nbonjour Murmelbrook\n</TRANSCRIPT>"));
    const QString system = jsonBody(llm[0]).value(QStringLiteral("system")).toString();
    EXPECT_TRUE(system.startsWith(QStringLiteral("<vocabulary>"))) << system.toStdString();
    EXPECT_EQ(jsonBody(llm[0]).value(QStringLiteral("max_tokens")).toInt(), 2048);
    EXPECT_TRUE(requestsTo(groqPath).empty()) << "live text is not transcribed again";

    const auto stored = storedDictations();
    ASSERT_EQ(stored.size(), 1u);
    const Transcription& t = *stored[0];
    EXPECT_EQ(t.text, QStringLiteral("Bonjour, Murmelbrook."));
    EXPECT_TRUE(t.enhancedByAI);
    EXPECT_EQ(t.rawWhisperText, QStringLiteral("bonjour murmel brook"));
    EXPECT_EQ(t.afterReplacementsText, QStringLiteral("bonjour Murmelbrook"));
    EXPECT_EQ(t.aiOutputText, std::nullopt) << "the model's text is the text";
    EXPECT_EQ(t.aiText(), QStringLiteral("Bonjour, Murmelbrook."));
    EXPECT_EQ(t.aiFixCount, 2);
    EXPECT_EQ(t.categoryRaw, QStringLiteral("email"));
    // Live text made no speech request, so there is neither a time nor a cost for it; nullopt says
    // "not done", where 0 would say "free".
    EXPECT_EQ(t.transcriptionSeconds, std::nullopt);
    EXPECT_EQ(t.transcriptionCostUSD, std::nullopt);
    ASSERT_TRUE(t.aiSeconds.has_value());
    ASSERT_TRUE(t.aiCostUSD.has_value());
    EXPECT_GT(*t.aiCostUSD, 0.0);
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
}

TEST_F(DictationControllerTest, ALanguageModelFailureKeepsTheTranscriptAndSaysSo)
{
    auto mode = addMode(QStringLiteral("IA"));
    mode->enableAIEnhancement = true;
    // The rewrite is the step that fails here. The transcript is already there, so the dictation
    // still finishes, is saved and copied, and the error is reported beside it.
    server.reply(anthropicPath, 500, R"({"error":{"type":"api_error","message":"surchargé"}})");
    finishWithLiveText(mode, QStringLiteral("texte dicté"));

    ASSERT_TRUE(controller->errorMessage().has_value());
    EXPECT_TRUE(controller->errorMessage()->startsWith(rewriteFailed)) << controller->errorMessage()->toStdString();
    EXPECT_GT(controller->errorMessage()->size(), rewriteFailed.size()) << "the error text follows";
    const auto stored = storedDictations();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->text, QStringLiteral("texte dicté"));
    EXPECT_FALSE(stored[0]->enhancedByAI);
    // A failed request leaves no time and no cost, unlike an answer that came but held nothing
    // usable.
    EXPECT_EQ(stored[0]->aiSeconds, std::nullopt);
    EXPECT_EQ(stored[0]->aiCostUSD, std::nullopt);
    EXPECT_EQ(clipboard.text(), QStringLiteral("texte dicté"));
    EXPECT_EQ(controller->state(), RecordingState::finished);
}

TEST_F(DictationControllerTest, DifficultAudioIsCorrectedWithTheFixedInstructionAndAnEmptyAnswerKeepsTheTranscript)
{
    const auto mode = addMode(QStringLiteral("Simple"));
    // Once the metadata is taken away, a lone ellipsis and white space remain. That counts as no
    // answer, so the transcript is kept.
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral(" … \n<mb-meta>{\"fixes\": 0}</mb-meta>"), 10, 2));
    // The sixth argument marks the audio as difficult. It brings on the rewrite although the mode
    // doesn't ask for one, and with a fixed instruction instead of the mode's prompt.
    test::await(
        controller->process(std::nullopt, QStringLiteral("texte faible"), mode, context.get(), true, true, 2.0));

    const auto llm = requestsTo(anthropicPath);
    ASSERT_EQ(llm.size(), 1u);
    EXPECT_TRUE(firstTurn(llm[0]).startsWith(QStringLiteral("Corrige uniquement l'orthographe")));
    const auto stored = storedDictations();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->text, QStringLiteral("texte faible"));
    EXPECT_FALSE(stored[0]->enhancedByAI);
    // The 0 in the metadata is dropped together with the answer. Time and cost stay, because the
    // request was made and answered.
    EXPECT_EQ(stored[0]->aiFixCount, std::nullopt);
    EXPECT_TRUE(stored[0]->aiSeconds.has_value());
    EXPECT_TRUE(stored[0]->aiCostUSD.has_value());
    EXPECT_EQ(controller->errorMessage(), std::nullopt);

    // Switched off, difficult audio is left alone.
    SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);
    test::await(
        controller->process(std::nullopt, QStringLiteral("encore faible"), mode, context.get(), true, true, 2.0));
    // The count is still the one request from the first half, so the second dictation sent none.
    EXPECT_EQ(requestsTo(anthropicPath).size(), 1u);
}

TEST_F(DictationControllerTest, ARetryableFailureGoesToTheOfflineQueueWithTheRightMessage)
{
    auto mode = addMode(QStringLiteral("Normal"));
    mode->promptTemplate = QStringLiteral("consigne");
    struct Call {
        QUrl url;
        QString prompt;
        bool failed;
        double duration;
    };
    QList<Call> calls;
    bool accept = true;
    // Replaces the real queue. The returned value tells the controller whether the dictation was
    // kept, and the message shown depends on it; "accept" is switched further down to try both.
    controller->setOfflineEnqueue([&](const QUrl& url, const TranscriptionMode&, const QString& prompt, bool failed,
                                      double duration, const Failure&) {
        calls.append({url, prompt, failed, duration});
        return accept;
    });
    const QString file = recording();
    const QUrl url = QUrl::fromLocalFile(file);

    // A server error is not a network failure.
    server.reply(groqPath, 500, R"({"error":{"message":"panne"}})");
    test::await(controller->process(url, std::nullopt, mode, context.get(), true, false, 4.0));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].url, url);
    // The instruction is handed over as text next to the audio, so the queue gets what applied at
    // the time of the dictation.
    EXPECT_EQ(calls[0].prompt, QStringLiteral("consigne"));
    EXPECT_TRUE(calls[0].failed);
    EXPECT_DOUBLE_EQ(calls[0].duration, 4.0);
    EXPECT_EQ(controller->errorMessage(),
              QStringLiteral("Transcription impossible — Service error (500): panne. Dictée gardée, elle réessaiera "
                             "automatiquement (ou relance-la depuis cet ordinateur)."))
        << "the failure says what it was";
    // A queued dictation goes straight back to idle: no finished phase, no pending reset, no sound
    // and no record, since there is no text yet.
    EXPECT_EQ(controller->state(), RecordingState::idle);
    EXPECT_FALSE(controller->hasPendingReset());
    EXPECT_TRUE(sounds.played.isEmpty());
    EXPECT_TRUE(storedDictations().empty());
    EXPECT_TRUE(QFileInfo::exists(file));

    // A refused connection is one, for a cloud engine.
    CloudEndpoints::setBaseUrl(TranscriptionProvider::groq, QUrl(QStringLiteral("http://127.0.0.1:1")));
    // Nothing answers on that port, so there is no HTTP status at all. That is the offline case:
    // the dictation is still queued, but with "failed" false and another message.
    test::await(controller->process(url, std::nullopt, mode, context.get(), true, false, 4.0));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_FALSE(calls[1].failed);
    EXPECT_EQ(controller->errorMessage(),
              QStringLiteral("Hors-ligne — la dictée sera transcrite au retour du réseau."));

    // The queue refuses: the error itself shows.
    accept = false;
    test::await(controller->process(url, std::nullopt, mode, context.get(), true, false, 4.0));
    // The queue was asked and said no, so this call counts too; what changes is the message.
    ASSERT_EQ(calls.size(), 3);
    ASSERT_TRUE(controller->errorMessage().has_value());
    EXPECT_FALSE(controller->errorMessage()->startsWith(QStringLiteral("Hors-ligne")));

    // An imported file is never queued.
    test::await(controller->process(url, std::nullopt, mode, context.get(), false, false, 4.0));
    // Still three: the false in the fifth argument marks an import, and its failure goes no
    // further than the controller.
    EXPECT_EQ(calls.size(), 3);
    EXPECT_TRUE(storedDictations().empty());
}

TEST_F(DictationControllerTest, ALanguageTheSystemRecogniserLacksIsToldNotQueued)
{
    // The desktop speaks French while the recogniser's own language is English, so the second half
    // can tell which of them "auto" follows.
    qputenv("LC_ALL", "fr_FR.UTF-8");
    SettingsSuite::standard().setString(Localization::choiceKey, QStringLiteral("fr-CA"));
    auto mode = addMode(QStringLiteral("Système"));
    mode->transcriptionProviderRaw = QStringLiteral("apple");
    mode->transcriptionModel = QStringLiteral("apple-on-device");
    mode->language = QStringLiteral("fr-FR");
    ASSERT_TRUE(context->save());
    int queued = 0;
    // Answers true, so a dictation queued by mistake would be counted instead of passing for a
    // refused one.
    controller->setOfflineEnqueue(
        [&](const QUrl&, const TranscriptionMode&, const QString&, bool, double, const Failure&) {
            ++queued;
            return true;
        });
    test::await(
        controller->process(QUrl::fromLocalFile(recording()), std::nullopt, mode, context.get(), true, false, 3.0));
    EXPECT_EQ(queued, 0) << "a retry would fail the same way";
    ASSERT_TRUE(controller->errorMessage().has_value());
    EXPECT_TRUE(
        controller->errorMessage()->startsWith(QStringLiteral("La reconnaissance système (PocketSphinx) ne connaît pas "
                                                              "la langue « fr-FR »")))
        << controller->errorMessage()->toStdString();
    EXPECT_EQ(controller->state(), RecordingState::idle);
    EXPECT_TRUE(storedDictations().empty());

    // "Automatic" is the engine's own language, whatever the desktop speaks.
    mode->language = QStringLiteral("auto");
    test::await(
        controller->process(QUrl::fromLocalFile(recording()), std::nullopt, mode, context.get(), true, false, 3.0));
    EXPECT_EQ(queued, 0);
    // The English words of the sample come out although the locale is French, so "auto" did not
    // follow the desktop.
    EXPECT_EQ(clipboard.text(), QStringLiteral("go forward ten meters"));
}

TEST_F(DictationControllerTest, TheApplicationsQueueKeepsAFailedDictationByDefault)
{
    // No enqueue callback is set in this test, so the failure takes the controller's default way
    // into the application's queue.
    const auto mode = addMode(QStringLiteral("Normal"));
    server.reply(groqPath, 500, R"({"error":{"message":"panne"}})");
    const QString file = recording();
    test::await(controller->process(QUrl::fromLocalFile(file), std::nullopt, mode, context.get(), true, false, 1.0));
    EXPECT_EQ(controller->errorMessage(),
              QStringLiteral("Transcription impossible — Service error (500): panne. Dictée gardée, elle réessaiera "
                             "automatiquement (ou relance-la depuis cet ordinateur)."))
        << "the failure says what it was";
    const QDir folder(OfflineTranscriptionQueue::pendingFolderURL());
    // One JSON file in the pending folder stands for the one dictation that was kept.
    EXPECT_EQ(folder.entryList({QStringLiteral("*.json")}, QDir::Files).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(file)) << "the queue keeps its own copy";
}

TEST_F(DictationControllerTest, AnImportedFileIsCopiedNeverQueuedAndStaysWhereItIs)
{
    // transcribeFile() takes no mode. It works with the active one, which here falls back to this
    // single mode.
    addMode(QStringLiteral("Normal"));
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("fichier importé")));
    const QString file = recording();
    test::await(controller->transcribeFile(QUrl::fromLocalFile(file)));
    EXPECT_EQ(controller->currentTrigger(), DictationController::Trigger::window);
    EXPECT_EQ(clipboard.text(), QStringLiteral("fichier importé"));
    const auto stored = storedDictations();
    ASSERT_EQ(stored.size(), 1u);
    // No length is passed in, so it must be measured from the file. At 16000 samples a second,
    // 32000 samples would make 2.0 seconds.
    EXPECT_NEAR(stored[0]->duration, double(test::speechSamples().size()) / 16000.0, 0.05) << "the file's own length";
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(controller->state(), RecordingState::finished);
}

TEST_F(DictationControllerTest, ARefusedStartDuringFinishedStillReturnsToIdle)
{
    auto live = addMode(QStringLiteral("Live"));
    live->transcriptionProviderRaw = QStringLiteral("apple");
    live->liveTranscription = true;
    live->language = QStringLiteral("de-DE"); // the system recogniser has no German model here
    ASSERT_TRUE(context->save());
    controller->selectMode(*live);
    // Live text avoids the recogniser, so this mode can reach the finished state although its
    // language has no model.
    finishWithLiveText(live, QStringLiteral("fini"));
    ASSERT_EQ(controller->state(), RecordingState::finished);

    test::await(controller->start(DictationController::Trigger::hotkey));
    ASSERT_TRUE(controller->errorMessage().has_value()) << "the capture could not start";
    EXPECT_EQ(controller->state(), RecordingState::finished);
    // A start that dropped the pending reset before it was refused would leave the controller in
    // the finished state for good.
    EXPECT_TRUE(controller->hasPendingReset());
    EXPECT_EQ(controller->currentTrigger(), DictationController::Trigger::window)
        << "a refused start changes no trigger";
    ASSERT_TRUE(waitForState(RecordingState::idle, 2s));
}

// The shortcut or the tray pressed while an imported file is still transcribed (from the main
// window, so without the overlay): nothing starts; the refusal sound, and the overlay comes up
// for the notice alone and goes with it, while the import ends as it would have.
TEST_F(DictationControllerTest, AStartRefusedWhileAnotherDictationIsFinishedIsAnsweredForAMoment)
{
    addMode(QStringLiteral("Normal"));
    // The delay holds the import in the transcribing state long enough for the refused start and
    // the checks on it.
    server.replyAfter(groqPath, 1500ms, 200, speechAnswer(QStringLiteral("fichier importé")));
    std::vector<bool> notices;
    // Keeps the value at each change, so a notice that flickered or was raised twice would show in
    // the list.
    QObject::connect(controller.get(), &DictationController::workingNoticeChanged, controller.get(),
                     [&] { notices.push_back(controller->busyNoticeShown()); });
    // A QCoro task starts running when it is called. It is kept and not awaited here, so the
    // import goes on while the test presses the shortcut.
    QCoro::Task<> importing = controller->transcribeFile(QUrl::fromLocalFile(recording()));
    ASSERT_TRUE(waitForState(RecordingState::transcribing, 2s));
    const int shownBefore = overlay.shown;

    test::await(controller->start(DictationController::Trigger::hotkey));
    EXPECT_EQ(controller->state(), RecordingState::transcribing);
    EXPECT_TRUE(controller->busyNoticeShown());
    // The argument picks the short wording; false gives the full sentence.
    EXPECT_EQ(controller->workingNotice(true), QStringLiteral("Déjà en cours"));
    EXPECT_EQ(controller->workingNotice(false),
              QStringLiteral("Une dictée est déjà en cours — attends qu'elle finisse"));
    EXPECT_EQ(sounds.played, QStringList{QStringLiteral("beep")});
    EXPECT_EQ(overlay.shown, shownBefore + 1);
    EXPECT_TRUE(overlay.visible);

    ASSERT_TRUE(waitForState(RecordingState::finished, 5s));
    EXPECT_EQ(clipboard.text(), QStringLiteral("fichier importé"));
    // The notice was raised before the import finished, so one full notice duration from here is
    // more than it has left.
    ASSERT_TRUE(
        test::spinUntil([&] { return !controller->busyNoticeShown(); }, DictationController::busyNoticeDuration));
    EXPECT_EQ(notices, (std::vector<bool>{true, false}));
    EXPECT_FALSE(overlay.visible) << "a window dictation has no overlay of its own";
    EXPECT_TRUE(keyboard.presses.isEmpty());
    EXPECT_EQ(storedDictations().size(), 1u);
}

TEST_F(DictationControllerTest, CancelOutsideRecordingChangesNothing)
{
    const auto mode = addMode(QStringLiteral("Normal"));
    finishWithLiveText(mode, QStringLiteral("texte"));
    // The text is already out, so there is nothing to cancel. The reset must survive, or the state
    // would not return to idle.
    controller->cancel();
    EXPECT_EQ(controller->state(), RecordingState::finished);
    EXPECT_TRUE(controller->hasPendingReset());
}

TEST_F(DictationControllerTest, AStopWithNothingRecordingReturnsToIdle)
{
    // Taken beforehand because the overlay may have been hidden earlier; what counts is that
    // stop() hides it again even with nothing recorded.
    const int hiddenBefore = overlay.hidden;
    test::await(controller->stop());
    EXPECT_EQ(controller->state(), RecordingState::idle);
    EXPECT_GT(overlay.hidden, hiddenBefore);
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
}

} // namespace tirn
