#include "dictation/DictationController.h"

#include "ai/AIModelResolver.h"
#include "ai/LanguageModelClient.h"
#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "base/NotificationCenter.h"
#include "base/Observable.h"
#include "base/RunEnd.h"
#include "base/WorkerPool.h"
#include "core/SecretsVault.h"
#include "core/SharedDefaults.h"
#include "dictation/AudioRecorder.h"
#include "dictation/DictationFinisher.h"
#include "dictation/DictationPreferences.h"
#include "dictation/DictationTextSupport.h"
#include "dictation/InterruptedDictations.h"
#include "dictation/LiveTranscriber.h"
#include "dictation/MediaPauser.h"
#include "dictation/ModeChoice.h"
#include "dictation/NullEscapeKeyMonitor.h"
#include "dictation/NullRecorderOverlay.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "dictation/PendingWait.h"
#include "dictation/TextInsertion.h"
#include "media/AudioFileConverter.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"
#include "platform/Clipboard.h"
#include "platform/PlatformLoader.h"
#include "platform/SelectedTextReader.h"
#include "platform/null/NullDesktopNotifications.h"
#include "platform/null/NullSystemSounds.h"
#include "speech/CloudTranscriber.h"
#include "speech/TranscriptionManager.h"

#include <QFile>
#include <QtConcurrent>

#include <cmath>
#include <utility>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

const QString flowTag = QStringLiteral("FLOW");

// What stands in for a collaborator that start-up has not installed.
template <typename T>
T& standIn()
{
    static T instance;
    return instance;
}

QCoro::Task<> pauseMediaTask(MediaPauser* pauser)
{
    co_await pauser->pauseIfPlaying();
}

QCoro::Task<> discardTask(QPointer<AudioRecorder> recorder)
{
    if (recorder)
        co_await recorder->discard();
}

} // namespace

DictationController::DictationController(Collaborators collaborators, QObject* parent)
    : QObject(parent),
      m_recorder(std::make_unique<AudioRecorder>(collaborators.platform.makeAudioInput())),
      m_live(std::make_unique<LiveTranscriber>(collaborators.platform)),
      m_vault(std::make_unique<SecretsVault>(&collaborators.cloud.keychain)),
      m_given(collaborators),
      m_overlay(&standIn<NullRecorderOverlay>()),
      m_sounds(&standIn<NullSystemSounds>()),
      m_notifications(&standIn<NullDesktopNotifications>()),
      m_escape(&standIn<NullEscapeKeyMonitor>()),
      m_insertion(&collaborators.insertion),
      m_selectionReader(&collaborators.selectionReader),
      m_mediaPauser(&collaborators.mediaPauser),
      m_autoSend(&DictationPreferences::autoSendListed),
      m_offlineEnqueue([queue = &collaborators.offlineQueue](const QUrl& audio, const TranscriptionMode& mode,
                                                             const QString& prompt, bool failed, double duration,
                                                             const Failure& cause) {
          return queue->enqueue(audio.toLocalFile(), mode, prompt, failed, duration, cause);
      })
{
    m_activeModeID = ModeChoice::sharedModeID(SharedDefaultsKey::activeModeID);

    m_resetTimer.setSingleShot(true);
    m_resetTimer.setTimerType(Qt::PreciseTimer);
    m_resetTimer.setInterval(resetDelay);
    connect(&m_resetTimer, &QTimer::timeout, this, [this] {
        setState(RecordingState::idle);
        hideOverlay();
    });
    m_busyNoticeTimer.setSingleShot(true);
    m_busyNoticeTimer.setInterval(busyNoticeDuration);
    connect(&m_busyNoticeTimer, &QTimer::timeout, this, &DictationController::endBusyNotice);

    // Level and time come from whichever capture runs.
    connect(m_recorder.get(), &AudioRecorder::currentLevelChanged, this, [this](float v) {
        if (!m_liveModeActive)
            Q_EMIT currentLevelChanged(v);
    });
    connect(m_recorder.get(), &AudioRecorder::elapsedChanged, this, [this](double v) {
        if (!m_liveModeActive)
            Q_EMIT elapsedChanged(v);
    });
    connect(m_live.get(), &LiveTranscriber::currentLevelChanged, this, [this](float v) {
        if (m_liveModeActive)
            Q_EMIT currentLevelChanged(v);
    });
    connect(m_live.get(), &LiveTranscriber::elapsedChanged, this, [this](double v) {
        if (m_liveModeActive)
            Q_EMIT elapsedChanged(v);
    });
    connect(m_live.get(), &LiveTranscriber::recognizerUnavailable, this,
            &DictationController::onLiveRecognizerUnavailable);
    connect(m_recorder.get(), &AudioRecorder::recordingCut, this, &DictationController::onRecordingCut);
    watchUploads();
    // A key saved meanwhile is the one the stop sends: it reads that key anew.
    connect(m_vault.get(), &SecretsVault::keysSaved, this, [this](const QSet<KeychainKey>& saved) {
        if (m_keyReadAtStart && saved.contains(m_keyReadAtStart->account))
            m_keyReadAtStart.reset();
    });

    connect(&NotificationCenter::instance(), &NotificationCenter::posted, this,
            [this](const QString& name, const QVariantMap&) {
                if (name == NotificationCenter::cloudSettingsDidSync)
                    QMetaObject::invokeMethod(this, &DictationController::onSettingsSynced, Qt::QueuedConnection);
            });
}

DictationController::~DictationController() = default;

using Self = DictationController;

void DictationController::setOverlay(RecorderOverlay* overlay)
{
    m_overlay = overlay ? overlay : &standIn<NullRecorderOverlay>();
}
void DictationController::setSounds(SystemSounds* sounds)
{
    m_sounds = sounds ? sounds : &standIn<NullSystemSounds>();
}
void Self::setNotifications(DesktopNotifications* notifications)
{
    m_notifications = notifications ? notifications : &standIn<NullDesktopNotifications>();
}
void DictationController::setEscapeKeyMonitor(EscapeKeyMonitor* monitor)
{
    m_escape = monitor ? monitor : &standIn<NullEscapeKeyMonitor>();
}
void DictationController::setTextInsertion(TextInsertion* insertion)
{
    m_insertion = insertion ? insertion : &m_given.insertion;
}
void DictationController::setClipboard(Clipboard* clipboard)
{
    m_clipboard = clipboard;
}
void DictationController::setMediaPauser(MediaPauser* pauser)
{
    m_mediaPauser = pauser ? pauser : &m_given.mediaPauser;
}
void Self::setSelectedTextReader(SelectedTextReader* reader)
{
    m_selectionReader = reader ? reader : &m_given.selectionReader;
}

void DictationController::showOverlay()
{
    m_overlayShown = true;
    m_overlay->show(*this);
}

void DictationController::hideOverlay()
{
    m_overlayShown = false;
    m_overlay->hide();
}

void DictationController::reportFailure(const QString& text, bool meantForAnotherWindow,
                                        const std::optional<QString>& title)
{
    setErrorMessage(text);
    if (meantForAnotherWindow) {
        m_notifications->notify(title.value_or(L("Rien n'a été collé")), text);
        // Also where a screen reader hears it, whether the desktop speaks its notifications.
        m_overlay->announce(text);
    }
}

void DictationController::playSound(const char* name)
{
    if (DictationPreferences::soundsEnabled())
        m_sounds->play(QString::fromLatin1(name));
}

void DictationController::pauseMedia()
{
    MediaPauser* pauser = m_mediaPauser;
    launchDetached(this, [pauser] { return pauseMediaTask(pauser); });
}

void DictationController::resumeMedia()
{
    startDetached(m_mediaPauser->resumeIfPaused());
}

void DictationController::onSettingsSynced()
{
    const std::optional<QUuid> id = ModeChoice::sharedModeID(SharedDefaultsKey::activeModeID);
    if (!id || id == m_activeModeID)
        return;
    setActiveModeID(id);
    // A live mode chosen on another computer dictates here next: its recogniser loads now.
    prewarmActiveMode();
}

std::shared_ptr<TranscriptionMode> DictationController::activeMode()
{
    return m_modelContext ? ModeChoice::activeOrFirst(*m_modelContext, m_activeModeID) : nullptr;
}

void DictationController::selectMode(const TranscriptionMode& mode)
{
    setActiveModeID(mode.id);
    ModeChoice::storeSharedModeID(mode.id, SharedDefaultsKey::activeModeID);
    SharedDefaults::setString(mode.name, SharedDefaultsKey::activeModeName);
    if (m_prewarm)
        m_prewarm(mode);
    prewarmLive(mode);
}

void DictationController::selectStoredMode(SharedDefaultsKey key)
{
    const std::optional<QUuid> id = ModeChoice::sharedModeID(key);
    if (!m_modelContext || !id || id == m_activeModeID)
        return;
    if (const auto mode = ModeChoice::find(*m_modelContext, *id))
        selectMode(*mode);
}

void DictationController::scheduleReset()
{
    m_resetTimer.start();
}

bool DictationController::hasPendingReset() const
{
    return m_resetTimer.isActive();
}

void DictationController::cancelReset()
{
    m_resetTimer.stop();
}

void DictationController::rearmResetIfFinished()
{
    if (m_state == RecordingState::finished && !m_resetTimer.isActive())
        scheduleReset();
}

QCoro::Task<> DictationController::start(Trigger trigger)
{
    cancelReset();
    if (answerPressAfterCut()) {
        rearmResetIfFinished();
        co_return;
    }
    clearError();

    const bool allowed = co_await AudioRecorder::requestMicrophoneAccess();
    if (!allowed) {
        reportFailure(L("Autorise le micro pour Tirn dans les réglages de son du bureau."), trigger == Trigger::hotkey);
        setErrorIsMicPermission(true);
        rearmResetIfFinished();
        co_return;
    }
    // A start still opening the microphone counts as a dictation under way; once the run ends,
    // nothing more is recorded.
    if (!isIdleOrFinished(m_state) || m_stopping || m_openingMicrophone || m_recorder->isRecording()
        || m_live->isRunning() || RunEnd::begun()) {
        // A note's dictation holding the recorder, or an earlier dictation still ending.
        if (trigger == Trigger::hotkey && m_state != RecordingState::recording && !m_openingMicrophone
            && !RunEnd::begun())
            answerBusyPress();
        rearmResetIfFinished();
        co_return;
    }

    const std::shared_ptr<TranscriptionMode> mode = activeMode();
    const bool live = mode && mode->transcriptionProvider() == TranscriptionProvider::apple && mode->liveTranscription;
    Expected<void, Failure> started;
    m_openingMicrophone = true;
    if (live) {
        const QString language = mode->language;
        started = co_await m_live->start(language);
    } else {
        // From its first sample on, a run that ends leaves the dictation to the next launch.
        std::optional<PendingMeta> description = mode ? dictationDescription(*mode, 0) : std::nullopt;
        QCoro::Task<Expected<void, Failure>> recording = m_recognition->startRecording(mode, std::move(description));
        started = co_await recording;
    }
    m_openingMicrophone = false;
    if (!started) {
        reportFailure(started.error().localizedDescription(), trigger == Trigger::hotkey);
        rearmResetIfFinished();
        co_return;
    }

    // From its first word on, a run that ends leaves the live dictation to the next launch.
    const std::optional<QString> recording = live ? m_live->recording() : std::nullopt;
    if (mode && recording)
        describeDictation(*recording, *mode, 0);
    m_liveModeActive = live;
    m_currentTrigger = trigger;
    setState(RecordingState::recording);
    m_escape->installEscapeMonitors();
    playSound("Pop");
    if (trigger == Trigger::hotkey) {
        showOverlay();
        // Its paste comes at the end: keystrokes, target and clipboard are readied as the user speaks.
        m_insertion->prepareKeystrokes();
        m_insertion->prepareHandover();
        m_insertion->readClipboardAhead();
    }
    pauseMedia();
    // The vendor's key is read while the user speaks, so that the stop asks the keyring nothing;
    // a keyring slow to answer or failing holds nothing back (the stop then reads it as ever).
    if (mode && !live)
        m_keyReadAtStart = cloud_transcription::readAPIKeyAtStart(mode->transcriptionProvider());
}

void DictationController::discardRecording()
{
    m_keyReadAtStart.reset();
    if (m_liveModeActive) {
        // Its recording goes with the cancel; nothing is under way any more.
        if (const std::optional<QString> recording = m_live->recording())
            InterruptedDictations::settled(*recording);
        m_live->cancel();
        m_liveModeActive = false;
    } else if (m_recorder->isRecording()) {
        m_recorder->wasCancelled = true;
        // The recording goes with the discard; nothing is under way any more.
        if (const std::optional<QUrl> recording = m_recorder->lastRecordingURL())
            InterruptedDictations::settled(recording->toLocalFile());
        QPointer<AudioRecorder> recorder(m_recorder.get());
        launchDetached(this, [recorder] { return discardTask(recorder); });
    }
}

QCoro::Task<> DictationController::stop()
{
    // The first stop finishes this dictation; the capture is already ending.
    if (m_stopping)
        co_return;
    m_escape->removeEscapeMonitors();
    if (m_state == RecordingState::recording && m_modelContext) {
        if (m_liveModeActive)
            co_await stopLive();
        else
            co_await stopFile();
        co_return;
    }
    discardRecording();
    setState(RecordingState::idle);
    hideOverlay();
    resumeMedia();
}

QCoro::Task<> DictationController::stopFile()
{
    ModelContext* context = m_modelContext;
    beginStopping(ForTheRoad::readAhead);
    // A recording that goes to its vendor as it is is read back by the recorder the moment it is
    // complete, in the same task: its upload then starts without waiting for another thread, and
    // its bill takes the length the recorder counted rather than probe the file beside the upload.
    if (const std::shared_ptr<TranscriptionMode> stopping = activeMode();
        stopping && DictationFinisher::Speech::forMode(*stopping, QString(), std::nullopt).uploadsRecordingAsIs())
        m_recorder->readFileAtStop();
    const RecordingRecognition::Stopped stopped = co_await m_recognition->stopRecording();
    const std::optional<QUrl>& file = stopped.file;
    std::optional<QByteArray> bytes = m_recorder->takeFinishedFile();
    if (file && bytes)
        cloud_transcription::offerUploadFile(file->toLocalFile(), std::move(*bytes), m_recorder->fileSeconds());
    // Bytes nobody took (a take too short, another mode chosen meanwhile) are forgotten at the end.
    const cloud_transcription::UploadReadAhead offered{file && bytes ? file->toLocalFile() : QString()};
    if (endStopping()) {
        if (file)
            InterruptedDictations::forget(file->toLocalFile());
        co_return;
    }
    if (!file) {
        setState(RecordingState::idle);
        hideOverlay();
        resumeMedia();
        co_return;
    }
    resumeMedia();
    const QString path = file->toLocalFile();
    if (keepCutTake(path))
        co_return;
    const double duration = m_recorder->elapsed();
    if (duration < minimumDuration) {
        setState(RecordingState::idle);
        reportFailure(L("Dictée trop courte — rien n'a été entendu."), m_currentTrigger == Trigger::hotkey);
        hideOverlay();
        InterruptedDictations::forget(path);
        co_return;
    }
    // A microphone that gave no sound (a suspended source) recorded nothing worth sending.
    if (m_recorder->audioSeconds() < minimumAudio) {
        setState(RecordingState::idle);
        reportFailure(Failure(APIError::noRecording()).localizedDescription(), m_currentTrigger == Trigger::hotkey);
        hideOverlay();
        InterruptedDictations::forget(path);
        co_return;
    }
    const std::shared_ptr<TranscriptionMode> mode = activeMode();
    if (!mode) {
        setState(RecordingState::idle);
        hideOverlay();
        InterruptedDictations::forget(path);
        co_return;
    }
    // A recording on its way to a vendor: the request goes first, then the screens follow.
    if (DictationFinisher::Speech::forMode(*mode, path, std::nullopt).uploadsRecordingAsIs())
        setStateAfterUpload(RecordingState::transcribing);
    else
        setState(RecordingState::transcribing);
    // Until the dictation is saved or queued, its recording and description stay on disk: a run
    // that ends in the middle leaves them to the next launch, which queues the dictation. The
    // description now names the mode read at the stop, and the length.
    describeDictation(path, *mode, duration);
    const bool difficult = m_recorder->levelStats().isDifficult();
    const std::optional<QString> noText;
    const std::optional<QString> noLiveRecording;
    co_await process(file, noText, mode, context, true, difficult, duration, noLiveRecording);
    // Whatever the road did: a dictation kept for retry was copied into the queue first, and
    // one whose save waits keeps its recording until it is on disk.
    InterruptedDictations::forget(path);
}

void DictationController::beginStopping(ForTheRoad reads)
{
    m_stopping = true;
    m_stopCancelled = false;
    std::optional<cloud_transcription::KeyReadAtStart> atStart = std::exchange(m_keyReadAtStart, std::nullopt);
    if (reads == ForTheRoad::nothing)
        return;
    // What the end of the road needs is read while the recording closes and the text comes,
    // not after: the vendor's key (read since the start, when the mode still names it), and what
    // the clipboard holds (which the paste puts back).
    if (const std::shared_ptr<TranscriptionMode> stopping = activeMode()) {
        cloud_transcription::readAPIKeyAhead(stopping->transcriptionProvider(), std::move(atStart));
        cloud_transcription::connectAhead(stopping->transcriptionProvider());
    }
    if (m_currentTrigger == Trigger::hotkey)
        m_insertion->readClipboardAhead();
}

bool DictationController::endStopping()
{
    m_stopping = false;
    return std::exchange(m_stopCancelled, false);
}

void DictationController::cancel()
{
    if (m_state != RecordingState::recording)
        return;
    m_escape->removeEscapeMonitors();
    if (m_stopping) {
        // The capture is already ending: the stop drops what it returns. A live stop waiting
        // for its final text is cut short, so that it does not hold the next start back.
        m_stopCancelled = true;
        m_live->cancel();
    } else {
        discardRecording();
    }
    setState(RecordingState::idle);
    hideOverlay();
    resumeMedia();
}

QCoro::Task<> DictationController::transcribeFile(QUrl url)
{
    if (!isIdleOrFinished(m_state) || !m_modelContext)
        co_return;
    ModelContext* context = m_modelContext;
    cancelReset();
    clearError();
    const std::shared_ptr<TranscriptionMode> mode = activeMode();
    if (!mode) {
        rearmResetIfFinished();
        co_return;
    }
    m_currentTrigger = Trigger::window;
    setState(RecordingState::transcribing);

    const QString path = url.toLocalFile();
    QFuture<double> reading = QtConcurrent::run(&workerPool(), &AudioFileConverter::durationSeconds, path);
    double duration = co_await reading;
    if (!std::isfinite(duration) || duration < 0)
        duration = 0;

    const std::optional<QUrl> file = url;
    const std::optional<QString> noText;
    const std::optional<QString> noLiveRecording;
    co_await process(file, noText, mode, context, false, false, duration, noLiveRecording);
}

} // namespace tirn
