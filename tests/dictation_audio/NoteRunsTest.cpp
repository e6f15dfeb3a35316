// Dictation into a note with the session's virtual microphone, a real store file and the
// speech and language-model vendors on a local server.
#include "dictation/NoteRuns.h"

#include "base/AppPaths.h"
#include "base/DeviceIdentity.h"
#include "core/SharedDefaults.h"
#include "dictation/DictationTestFixture.h"
#include "dictation_audio/MicFeeder.h"
#include "model/Note.h"
#include "support/RecordingsLeft.h"
#include "support/SpeechFixtures.h"

#include <QDir>

using namespace std::chrono_literals;

namespace tirn {

// Each test sets up a mode and a note, plays sound with `play`, queues the vendors' answers on
// `server`, then runs `dictate` and reads the result back from the store with SQL. The answers
// have to be queued before the recording stops, as the stop is what leads to the transcription
// request.
class NoteRunsTest : public test::DictationTestFixture {
protected:
    void SetUp() override
    {
        DictationTestFixture::SetUp();
        // Needs the base SetUp first: the controller and the context it is built on come from
        // there.
        runs = std::make_unique<NoteRuns>(*controller, *context);
    }

    void TearDown() override
    {
        // Joins the thread that writes to the virtual microphone and closes its pipe. The runs go
        // next, while the controller and the context they were built on still exist.
        feeder.reset();
        runs.reset();
        DictationTestFixture::TearDown();
    }

    std::shared_ptr<Note> addNote(const QString& content)
    {
        auto note = std::make_shared<Note>(QStringLiteral("Courses"), content, false);
        context->insert(note);
        // Saved at once, so that the note is already a row in the store when a test queries it by
        // SQL.
        EXPECT_TRUE(context->save());
        return note;
    }

    void play(const QByteArray& pcm)
    {
        feeder = std::make_unique<test::MicFeeder>(pcm);
        // A fatal assertion in a helper returns from the helper only: the test itself goes on, and
        // a missing microphone shows up again at its next step.
        ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
    }

    // Records for `length`; `stop` ends the recording (the button, or the editor closing).
    void dictate(const QUuid& noteID, std::chrono::milliseconds length, const std::function<void()>& stop = {})
    {
        // The same call starts and stops: the first toggle begins the recording, the second one
        // further down ends it.
        test::await(runs->toggle(noteID));
        ASSERT_TRUE(runs->state(noteID).isRecording) << runs->state(noteID).message.value_or(QString()).toStdString();
        test::spinFor(length);
        if (stop)
            stop();
        else
            test::await(runs->toggle(noteID));
        // Both flags have to be down. A `stop` passed by the caller is not awaited, so the
        // recording may still be ending when this wait begins, and the transcription follows it.
        ASSERT_TRUE(test::spinUntil(
            [&] {
                // One copy of the state per turn, so that the two flags are read from the same
                // moment.
                const NoteRuns::State s = runs->state(noteID);
                return !s.isRecording && !s.isTranscribing;
            },
            15s));
    }

    QString storedContent(const QUuid& id)
    {
        // QUuid writes its digits in lower case, while the query compares with an upper-case key:
        // without toUpper the row would not be found.
        const QString key = id.toString(QUuid::WithoutBraces).toUpper();
        return storeSql(QStringLiteral("SELECT content FROM Note WHERE id = '%1'").arg(key));
    }

    static QStringList leftoverRecordings() { return test::recordingFilesLeft(); }

    std::unique_ptr<NoteRuns> runs;
    std::unique_ptr<test::MicFeeder> feeder;
};

TEST_F(NoteRunsTest, TheTextGoesToTheEndOfTheNoteAndIsFiledAsANoteDictation)
{
    // Switched off explicitly because an absent setting counts as on, and a correction request
    // would then break the count of zero further down.
    SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);
    auto mode = addMode(QStringLiteral("Mémo"));
    controller->selectMode(*mode);
    // No mode has been kept for notes yet, so the run has to fall back on the controller's active
    // mode, selected just above.
    ASSERT_FALSE(SharedDefaults::string(SharedDefaultsKey::lastModeNotes).has_value());
    auto note = addNote(QStringLiteral("abc"));
    const QDateTime before = note->updatedAt;
    play(test::MicFeeder::sine(30, 0.3));

    // The spaces and the line feed around the answer must go: "abc" and "  lait et pain \n" give
    // "abc\nlait et pain", with a single line feed between the old text and the new.
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("  lait et pain \n")));
    dictate(note->id, 1200ms);
    EXPECT_EQ(storedContent(note->id), QStringLiteral("abc\nlait et pain"));
    EXPECT_GT(note->updatedAt, before);
    EXPECT_EQ(note->lastEditedDeviceID, DeviceIdentity::deviceID());
    auto dictations = storedDictations();
    ASSERT_EQ(dictations.size(), 1u);
    EXPECT_EQ(dictations[0]->modeName, QStringLiteral("Mémo (note)"));
    EXPECT_EQ(dictations[0]->text, QStringLiteral("lait et pain"));
    EXPECT_FALSE(dictations[0]->enhancedByAI);
    // 1.2 s were recorded; the 0.2 s of slack allows for the time the capture takes to start.
    EXPECT_GE(dictations[0]->duration, 1.0);
    // The active mode served, and is now the mode of notes.
    EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::lastModeNotes),
              mode->id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(leftoverRecordings().isEmpty()) << leftoverRecordings().join(' ').toStdString();
    EXPECT_EQ(requestsTo(anthropicPath).size(), 0u);
    EXPECT_EQ(controller->state(), RecordingState::idle) << "the global dictation is left alone";

    // The editor closes while recording: the run finishes for its note all the same.
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("oeufs")));
    dictate(note->id, 800ms, [&] { runs->finishRecording(note->id); });
    EXPECT_EQ(storedContent(note->id), QStringLiteral("abc\nlait et pain\noeufs"));
    EXPECT_FALSE(controller->recorder().isRecording());

    // A note deleted during its dictation stays deleted; the dictation is still filed.
    test::await(runs->toggle(note->id));
    ASSERT_TRUE(runs->state(note->id).isRecording);
    test::spinFor(700ms);
    // The local shared pointer keeps the object alive after its removal, so `note->id` can still
    // be used to stop the run and to follow its state.
    context->remove(note);
    ASSERT_TRUE(context->save());
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("farine")));
    test::await(runs->toggle(note->id));
    ASSERT_TRUE(test::spinUntil([&] { return !runs->state(note->id).isTranscribing; }, 15s));
    EXPECT_EQ(storeSql(QStringLiteral("SELECT count(*) FROM Note")), QStringLiteral("0"));
    // One each for "lait et pain", "oeufs" and "farine", the last without a note to go into.
    EXPECT_EQ(storedDictations().size(), 3u);
}

TEST_F(NoteRunsTest, ShortRecordingsABusyMicrophoneAndAnEmptyNote)
{
    SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);
    addMode(QStringLiteral("Normal"));
    auto first = addNote(QString());
    auto second = addNote(QStringLiteral("fin\n"));
    play(test::MicFeeder::sine(30, 0.3));

    // Too short to be transcribed: no answer is queued, and the request count shows that nothing
    // was sent.
    dictate(first->id, 150ms);
    EXPECT_EQ(runs->state(first->id).message, NoteRuns::tooShortMessage());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(leftoverRecordings().isEmpty());

    // One recording at a time: the other note is told, and its press clears nothing here.
    test::await(runs->toggle(first->id));
    ASSERT_TRUE(runs->state(first->id).isRecording);
    EXPECT_FALSE(runs->state(first->id).message) << "a new press clears the message";
    test::await(runs->toggle(second->id));
    EXPECT_EQ(runs->state(second->id).message, NoteRuns::busyMessage());
    EXPECT_FALSE(runs->state(second->id).isRecording);
    test::spinFor(700ms);
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("premier mot")));
    test::await(runs->toggle(first->id));
    ASSERT_TRUE(test::spinUntil([&] { return !runs->state(first->id).isTranscribing; }, 15s));
    EXPECT_EQ(storedContent(first->id), QStringLiteral("premier mot")) << "no line feed before the first text";

    // A note ending with a line feed gets one more.
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("suite")));
    dictate(second->id, 700ms);
    EXPECT_EQ(storedContent(second->id), QStringLiteral("fin\n\nsuite"));
}

TEST_F(NoteRunsTest, DifficultAudioIsCorrectedEvenInAModeWithoutRewrite)
{
    // The setting is absent: it counts as on. Silence is the quietest audio there is.
    auto mode = addMode(QStringLiteral("Brut"));
    // With the rewrite off and no prompt, a request to the language model can only come from the
    // audio being judged difficult.
    mode->enableAIEnhancement = false;
    mode->promptTemplate = QString();
    ASSERT_TRUE(context->save());
    NoteRuns::selectNoteMode(*mode);
    auto note = addNote(QStringLiteral("abc"));
    play(test::MicFeeder::silence(30));

    server.reply(groqPath, 200, speechAnswer(QStringLiteral("bonjour a tous")));
    // The answer carries a trailing metadata block: it must not reach the note, and its count of 2
    // becomes the dictation's `aiFixCount`.
    server.reply(anthropicPath, 200,
                 anthropicAnswer(QStringLiteral("Bonjour à tous.\n<mb-meta>{\"fixes\": 2}</mb-meta>"), 10, 5));
    dictate(note->id, 1500ms);
    const auto requests = requestsTo(anthropicPath);
    ASSERT_EQ(requests.size(), 1u);
    const QJsonObject body = jsonBody(requests[0]);
    EXPECT_EQ(body.value(QStringLiteral("max_tokens")).toInt(), 2048);
    const QString turn = firstTurn(requests[0]);
    EXPECT_TRUE(turn.startsWith(QStringLiteral("Corrige uniquement l'orthographe"))) << turn.toStdString();
    EXPECT_TRUE(turn.endsWith(QStringLiteral("\n\n<TRANSCRIPT>\nbonjour a tous\n</TRANSCRIPT>"))) << turn.toStdString();
    EXPECT_EQ(storedContent(note->id), QStringLiteral("abc\nBonjour à tous."));
    auto dictations = storedDictations();
    ASSERT_EQ(dictations.size(), 1u);
    EXPECT_TRUE(dictations[0]->enhancedByAI);
    EXPECT_EQ(dictations[0]->aiFixCount, 2);
    // The text as first recognised is kept beside the corrected one.
    EXPECT_EQ(dictations[0]->rawWhisperText, QStringLiteral("bonjour a tous"));
}

TEST_F(NoteRunsTest, AnUnreachableServiceQueuesTheRecordingAndLeavesTheNoteAlone)
{
    SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);
    addMode(QStringLiteral("Normal"));
    auto note = addNote(QStringLiteral("abc"));
    play(test::MicFeeder::sine(30, 0.3));
    // Nothing normally listens on port 1 of the local machine, so the request fails to connect
    // instead of getting an HTTP error.
    CloudEndpoints::setBaseUrl(TranscriptionProvider::groq, QUrl(QStringLiteral("http://127.0.0.1:1")));

    dictate(note->id, 800ms);
    EXPECT_EQ(
        runs->state(note->id).message,
        QStringLiteral("Hors-ligne — la dictée sera transcrite au retour du réseau (visible dans l'historique)."));
    EXPECT_EQ(storedContent(note->id), QStringLiteral("abc"));
    const QDir pending(OfflineTranscriptionQueue::pendingFolderURL());
    const QFileInfoList files = pending.entryInfoList(QDir::Files);
    bool audio = false;
    bool description = false;
    // The queue keeps a JSON description beside the sound. An empty sound file does not count, as
    // it would leave nothing to transcribe later.
    for (const QFileInfo& file : files) {
        if (file.suffix() == QStringLiteral("json"))
            description = true;
        else if (file.size() > 0)
            audio = true;
    }
    EXPECT_TRUE(audio && description) << pending.entryList(QDir::Files).join(' ').toStdString();
    // The sound is now in the queue's folder alone, with no second copy among the recordings.
    EXPECT_TRUE(leftoverRecordings().isEmpty());
    // Once the network is back, its text goes into the note: the waiting dictation names it.
    const std::vector<PendingMeta> waiting = OfflineTranscriptionQueue::loadPendingItems(pending.path());
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting.front().noteRecordID(), note->id);
    EXPECT_EQ(waiting.front().modeName, QStringLiteral("Normal (note)"));
}

} // namespace tirn
