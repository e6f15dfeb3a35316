#include "dictation/NoteRuns.h"

#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "base/RunEnd.h"
#include "core/SharedDefaults.h"
#include "dictation/AudioRecorder.h"
#include "dictation/DictationController.h"
#include "dictation/DictationFinisher.h"
#include "dictation/DictationTextSupport.h"
#include "dictation/InterruptedDictations.h"
#include "dictation/ModeChoice.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "dictation/PendingWait.h"
#include "model/Note.h"
#include "model/SyncEditable.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"
#include "speech/TranscriptionManager.h"

#include <QPointer>

namespace tirn {

namespace {

const QString filedSuffix = QStringLiteral(" (note)");

} // namespace

NoteRuns::NoteRuns(DictationController& controller, ModelContext& context, QObject* parent)
    : QObject(parent), m_controller(controller), m_context(context)
{
    // A recording the disk stops taking ends there, as the user's stop would end it.
    connect(&controller.recorder(), &AudioRecorder::recordingCut, this, [this] {
        if (!m_recordingNote)
            return;
        // The user, not knowing, goes on speaking: their next press, however late, is the stop.
        m_cutNote = *m_recordingNote;
        finishRecording(*m_recordingNote);
    });
}

NoteRuns::~NoteRuns() = default;

QString NoteRuns::busyMessage()
{
    return L("Une dictée est déjà en cours — termine-la d'abord.");
}

QString NoteRuns::microphoneMessage()
{
    return L("Autorise le micro pour Tirn dans les réglages de son du bureau.");
}

QString NoteRuns::tooShortMessage()
{
    return L("Dictée trop courte — rien n'a été entendu.");
}

NoteRuns::State NoteRuns::state(const QUuid& noteID) const
{
    State state;
    state.isRecording = m_recordingNote == noteID;
    // From the press that stops it, a recording shows as being processed.
    state.isTranscribing = m_stoppingNote == noteID;
    const auto it = m_counts.constFind(noteID);
    if (it != m_counts.cend()) {
        state.isTranscribing = state.isTranscribing || it->transcribing > 0;
        state.isEnhancing = it->enhancing > 0;
        state.isTransforming = it->transforming;
        state.message = it->message;
        state.messageIsMicPermission = it->micPermission;
    }
    return state;
}

bool NoteRuns::busy() const
{
    return RunEnd::begun() || m_starting || m_stoppingNote || m_recordingNote
        || m_controller.state() != RecordingState::idle || m_controller.recorder().isRecording();
}

QCoro::Task<> NoteRuns::toggle(QUuid noteID)
{
    // The first press after the cut stopped this note's recording is the stop the user meant: the
    // cut's message stays.
    const std::optional<QUuid> cut = std::exchange(m_cutNote, std::nullopt);
    if (cut == noteID && m_recordingNote != noteID)
        co_return;
    setMessage(noteID, std::nullopt);
    if (m_recordingNote == noteID) {
        co_await stopAndProcess(noteID);
        co_return;
    }
    if (busy()) {
        setMessage(noteID, busyMessage());
        co_return;
    }
    m_starting = true;
    const QPointer<NoteRuns> self(this);
    const bool allowed = co_await AudioRecorder::requestMicrophoneAccess();
    if (!self)
        co_return;
    if (!allowed) {
        m_starting = false;
        setMessage(noteID, microphoneMessage(), true);
        co_return;
    }
    m_starting = false;
    if (busy())
        co_return;
    m_starting = true;
    // From its first sample on, a run that ends leaves the dictation to the next launch, for this
    // note. The mode is the one of the press; the stop's replaces it.
    std::optional<PendingMeta> described;
    if (const std::shared_ptr<TranscriptionMode> mode = noteDictationMode())
        described = description(noteID, *mode, 0);
    QCoro::Task<Expected<void, Failure>> starting = m_controller.recorder().start(std::move(described));
    const Expected<void, Failure> started = co_await starting;
    if (!self)
        co_return;
    m_starting = false;
    if (!started) {
        setMessage(noteID, started.error().localizedDescription());
        co_return;
    }
    m_recordingNote = noteID;
    Q_EMIT stateChanged(noteID);
}

void NoteRuns::finishRecording(const QUuid& noteID)
{
    if (m_recordingNote != noteID)
        return;
    // The run outlives the editor: it is this object's, which lasts as long as the application.
    startDetached(stopAndProcess(noteID));
}

QCoro::Task<> NoteRuns::endRun()
{
    if (!m_recordingNote)
        co_return;
    const QUuid noteID = *m_recordingNote;
    m_recordingNote.reset();
    Q_EMIT stateChanged(noteID);
    AudioRecorder& recorder = m_controller.recorder();
    QCoro::Task<std::optional<QUrl>> stopping = recorder.stop();
    const QPointer<NoteRuns> self(this);
    const std::optional<QUrl> audio = co_await stopping;
    if (!self || !audio)
        co_return;
    const QString path = audio->toLocalFile();
    // The user did not stop it: whatever it holds of sound is kept, however short.
    const std::optional<RecordingFile::Cut> cut = recorder.cut();
    const double duration = cut ? cut->keptSeconds : recorder.elapsed();
    if (cut ? cut->keptSeconds <= 0 : recorder.audioSeconds() <= 0) {
        InterruptedDictations::forget(path);
        co_return;
    }
    const std::shared_ptr<TranscriptionMode> mode = noteDictationMode();
    if (!mode)
        co_return; // described at its start: the next launch keeps it
    InterruptedDictations::keepNow(m_controller.offlineQueue(), path, description(noteID, *mode, duration));
}

void NoteRuns::clearMessage(const QUuid& noteID)
{
    setMessage(noteID, std::nullopt);
}

void NoteRuns::showMessage(const QUuid& noteID, const QString& message)
{
    setMessage(noteID, message);
}

void NoteRuns::setTransforming(const QUuid& noteID, bool transforming)
{
    Counts& counts = m_counts[noteID];
    if (counts.transforming == transforming)
        return;
    counts.transforming = transforming;
    forgetIfIdle(noteID);
    Q_EMIT stateChanged(noteID);
}

QCoro::Task<> NoteRuns::stopAndProcess(QUuid noteID)
{
    m_recordingNote.reset();
    m_stoppingNote = noteID;
    Q_EMIT stateChanged(noteID);
    AudioRecorder& recorder = m_controller.recorder();
    QCoro::Task<std::optional<QUrl>> stopping = recorder.stop();
    const QPointer<NoteRuns> self(this);
    const std::optional<QUrl> audio = co_await stopping;
    if (!self)
        co_return;
    // The length and the levels belong to this recording: they are read before anything
    // else can start the recorder again.
    const std::optional<RecordingFile::Cut> cut = recorder.cut();
    const double elapsed = cut ? cut->keptSeconds : recorder.elapsed();
    const DictationLevelStats levels = recorder.levelStats();
    if (cut)
        setMessage(noteID,
                   Localization::format(QStringLiteral("L'enregistrement a été coupé : %@. Seul ce qui a été dit "
                                                       "jusque-là est transcrit."),
                                        {cut->cause()}));
    if (!audio) {
        m_stoppingNote.reset();
        Q_EMIT stateChanged(noteID);
        co_return;
    }
    if (elapsed < minimumSeconds) {
        m_stoppingNote.reset();
        setMessage(noteID, tooShortMessage());
        Q_EMIT stateChanged(noteID);
        InterruptedDictations::forget(audio->toLocalFile());
        co_return;
    }
    co_await process(noteID, *audio, elapsed, levels);
}

QCoro::Task<> NoteRuns::process(QUuid noteID, QUrl audio, double elapsed, DictationLevelStats levels)
{
    const std::shared_ptr<TranscriptionMode> mode = noteDictationMode();
    m_stoppingNote.reset();
    const QString recording = audio.toLocalFile();
    if (!mode) {
        Q_EMIT stateChanged(noteID);
        InterruptedDictations::forget(recording);
        co_return;
    }
    // Until its text is in the note or the dictation is queued, the recording and its description
    // stay on disk: a run that ends meanwhile leaves them to the next launch. The description
    // now names the mode read at the stop, and the length.
    InterruptedDictations::describe(recording, description(noteID, *mode, elapsed));
    adjust(noteID, 1, 0);
    const bool difficult =
        SharedDefaults::boolean(SharedDefaultsKey::autoEnhanceDifficult).value_or(true) && levels.isDifficult();
    const bool rewrites = difficult || mode->enableAIEnhancement;
    const std::shared_ptr<const DictationTextSupport> support =
        std::make_shared<const DictationTextSupport>(DictationTextSupport::build(m_context, rewrites));

    const DictationFinisher::Speech speech =
        DictationFinisher::Speech::forMode(*mode, audio.toLocalFile(), std::nullopt);
    QCoro::Task<Expected<DictationFinisher::Outcome, Failure>> transcribing = finisher().transcribe(speech, support);
    const QPointer<NoteRuns> self(this);
    Expected<DictationFinisher::Outcome, Failure> transcribed = co_await transcribing;
    if (!self)
        co_return;
    if (!transcribed) {
        failedTranscription(noteID, transcribed.error(), audio, *mode, elapsed);
    } else if (!transcribed->text.isEmpty()) {
        DictationFinisher::Outcome outcome = std::move(*transcribed);
        if (rewrites) {
            adjust(noteID, 0, 1);
            const DictationFinisher::Rewrite rewrite =
                DictationFinisher::Rewrite::forMode(*mode, ModeChoice::resolvedPrompt(*mode, m_context));
            QCoro::Task<DictationFinisher::Outcome> rewriting =
                finisher().rewrite(std::move(outcome), rewrite, support);
            outcome = co_await rewriting;
            if (!self)
                co_return;
            adjust(noteID, 0, -1);
            if (outcome.rewriteFailure)
                setMessage(noteID,
                           L("Amélioration IA échouée — transcription brute insérée. ")
                               + outcome.rewriteFailure->localizedDescription());
            if (outcome.rewriteWasEmpty)
                debugLog(QStringLiteral("APP note : sortie IA VIDE → transcription conservée"), QStringLiteral("NOTE"));
        }
        keepInNote(noteID, outcome, recording, *mode, elapsed, *support);
    }
    // Whatever the road did: a dictation kept for retry was copied into the queue first, and one
    // whose save waits keeps its recording until it is on disk.
    InterruptedDictations::forget(recording);
    adjust(noteID, -1, 0);
}

void NoteRuns::keepInNote(const QUuid& noteID, const DictationFinisher::Outcome& outcome, const QString& recording,
                          const TranscriptionMode& mode, double elapsed, const DictationTextSupport& support)
{
    const bool inNote = appendToNote(m_context, noteID, outcome.text);
    const QString filed = filedModeName(mode.name);
    const std::shared_ptr<Transcription> record =
        outcome.makeRecord(elapsed, inNote ? filed : noteGoneModeName(filed),
                           transcription_provider::rawValue(mode.transcriptionProvider()), mode.transcriptionModel);
    // Under its recording's identity: a launch after a run that ended with both on disk finds it.
    if (const std::optional<QUuid> id = InterruptedDictations::dictationID(recording))
        record->id = *id;
    // One save for the note, the dictation and the dictionary counts; a dictation
    // that names its own category needs no classifying, and none is asked for here.
    const bool onDisk = DictationFinisher::keep(record, true, support, m_context, false, nullptr);
    if (onDisk)
        InterruptedDictations::settled(recording);
    else
        InterruptedDictations::forgetOnceSaved(recording, record, m_context.container());
    selectNoteMode(mode);
    Q_EMIT noteChanged(noteID);
}

void NoteRuns::failedTranscription(const QUuid& noteID, const Failure& error, const QUrl& audio,
                                   const TranscriptionMode& mode, double elapsed)
{
    if (!TranscriptionManager::shouldQueueForRetry(error)) {
        setMessage(noteID, error.localizedDescription());
        return;
    }
    const bool network = !transcription_provider::isOnDevice(mode.transcriptionProvider())
        && OfflineTranscriptionQueue::isNetworkError(error);
    // The queue keeps a copy of its own, which goes into the note once transcribed: the recording
    // is removed after this either way.
    const bool queued = m_controller.offlineQueue().enqueueDescribed(
        audio.toLocalFile(), description(noteID, mode, elapsed), !network, error);
    const std::optional<QString> kept = PendingWait::after(error, network).keptMessage();
    if (!queued)
        setMessage(noteID, error.localizedDescription());
    else if (kept)
        setMessage(noteID, *kept);
    else if (network)
        setMessage(noteID,
                   L("Hors-ligne — la dictée sera transcrite au retour du réseau (visible dans l'historique)."));
    else
        setMessage(noteID,
                   Localization::format(QStringLiteral("Transcription impossible — %@ Dictée gardée, elle "
                                                       "réessaiera automatiquement (ou relance-la depuis ton "
                                                       "téléphone)."),
                                        {Localization::sentence(error.localizedDescription())}));
}

bool NoteRuns::appendToNote(ModelContext& context, const QUuid& noteID, const QString& text)
{
    FetchDescriptor<Note> byID;
    byID.where = {ColumnMatch::equal(QStringLiteral("id"), noteID)};
    byID.fetchLimit = 1;
    const std::vector<std::shared_ptr<Note>> found = context.fetchOrNone(byID);
    // A note deleted meanwhile stays deleted; the dictation is still filed.
    if (found.empty())
        return false;
    Note& note = *found.front();
    note.content = note.content.isEmpty() ? text : note.content + QLatin1Char('\n') + text;
    markEdited(note);
    return true;
}

QString NoteRuns::filedModeName(const QString& modeName)
{
    return modeName + filedSuffix;
}

QString NoteRuns::noteGoneModeName(const QString& filedName)
{
    const QString mode = filedName.endsWith(filedSuffix) ? filedName.chopped(filedSuffix.size()) : filedName;
    return mode + QStringLiteral(" (note supprimée)");
}

PendingMeta NoteRuns::description(const QUuid& noteID, const TranscriptionMode& mode, double duration)
{
    PendingMeta meta = OfflineTranscriptionQueue::describe(mode, ModeChoice::resolvedPrompt(mode, m_context), duration);
    meta.modeName = filedModeName(mode.name);
    meta.noteID = PendingMeta::uuidText(noteID);
    return meta;
}

std::shared_ptr<TranscriptionMode> NoteRuns::noteDictationMode()
{
    if (const std::optional<QUuid> id = ModeChoice::sharedModeID(SharedDefaultsKey::lastModeNotes))
        if (auto mode = ModeChoice::find(m_context, *id))
            return mode;
    return m_controller.activeMode();
}

void NoteRuns::selectNoteMode(const TranscriptionMode& mode)
{
    ModeChoice::storeSharedModeID(mode.id, SharedDefaultsKey::lastModeNotes);
}

void NoteRuns::setMessage(const QUuid& noteID, const std::optional<QString>& message, bool micPermission)
{
    Counts& counts = m_counts[noteID];
    if (counts.message == message && counts.micPermission == micPermission)
        return;
    counts.message = message;
    counts.micPermission = micPermission;
    Q_EMIT stateChanged(noteID);
}

void NoteRuns::adjust(const QUuid& noteID, int transcribing, int enhancing)
{
    Counts& counts = m_counts[noteID];
    counts.transcribing += transcribing;
    counts.enhancing += enhancing;
    forgetIfIdle(noteID);
    Q_EMIT stateChanged(noteID);
}

void NoteRuns::forgetIfIdle(const QUuid& noteID)
{
    const auto it = m_counts.constFind(noteID);
    if (it != m_counts.cend() && it->transcribing == 0 && it->enhancing == 0 && !it->transforming && !it->message)
        m_counts.remove(noteID);
}

DictationFinisher& NoteRuns::finisher()
{
    if (!m_finisher)
        m_finisher = std::make_unique<DictationFinisher>(m_controller.transcription(), &m_controller.claude());
    return *m_finisher;
}

} // namespace tirn
