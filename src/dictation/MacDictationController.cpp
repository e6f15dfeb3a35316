/*
 * Drives a dictation from the microphone to delivered text as a state machine: idle, recording,
 * transcribing, sometimes enhancing, then finished, which falls back to idle on a timer. Live
 * recognition and recorded files meet in process(), which applies dictionary replacements,
 * optionally rewrites the text through an AI provider, then saves and delivers it. File import
 * joins the same road, while the selection transform goes straight to the AI call. Other calls can
 * run at every co_await, so several methods check the state again after a wait, and m_stopping
 * with m_stopCancelled carries a cancel across the wait for a capture to end.
 */
#include "dictation/MacDictationController.h"

#include "ai/AIModelResolver.h"
#include "ai/CategorizationManager.h"
#include "ai/ClaudeAPIManager.h"
#include "ai/PostProcessMetaParser.h"
#include "ai/PostProcessPrompt.h"
#include "core/DebugLog.h"
#include "core/Localization.h"
#include "core/NotificationCenter.h"
#include "core/SecretsVault.h"
#include "core/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"
#include "core/TextCounting.h"
#include "dictation/DictationTextSupport.h"
#include "dictation/MacAudioRecorder.h"
#include "dictation/MacLiveTranscriber.h"
#include "dictation/MacMediaPauser.h"
#include "dictation/NullEscapeKeyMonitor.h"
#include "dictation/NullRecorderOverlay.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "dictation/TextInsertion.h"
#include "model/ModelContext.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/TranscriptionCategory.h"
#include "model/TranscriptionMode.h"
#include "platform/AudioFileConverter.h"
#include "platform/Clipboard.h"
#include "platform/NullSystemSounds.h"
#include "platform/X11SelectedTextReader.h"
#include "speech/TranscriptionManager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtConcurrent>
#include <cmath>
#include <utility>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

const QString flowTag = QStringLiteral("FLOW");

// The null collaborators are function-local statics: built on first use and shared by all
// controllers, they keep m_overlay, m_sounds and m_escape non-null, so callers use those pointers
// without a check.
NullRecorderOverlay& nullOverlay()
{
    static NullRecorderOverlay overlay;
    return overlay;
}

NullSystemSounds& nullSounds()
{
    static NullSystemSounds sounds;
    return sounds;
}

NullEscapeKeyMonitor& nullEscape()
{
    static NullEscapeKeyMonitor monitor;
    return monitor;
}

X11SelectedTextReader& sessionSelection()
{
    static X11SelectedTextReader reader;
    return reader;
}

// The text form of a mode ID in the shared defaults and the auto-send list, for example
// "3F2504E0-4F89-41D3-9A0C-0305E82C3301". The list is compared as plain strings, so another case
// or added braces would not match.
QString upperID(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// The two states that accept new work: a finished dictation is only waiting for its reset timer.
bool isIdleOrFinished(RecordingState s) { return s == RecordingState::idle || s == RecordingState::finished; }

// Starts a coroutine that nobody awaits: it begins on the next turn of the event loop, and
// not at all once `context` is gone. `start` only creates the task: a coroutine keeps what it
// needs in its own parameters, never in the captures of a lambda that is gone when it resumes.
void launch(QObject* context, std::function<QCoro::Task<>()> start)
{
    QTimer::singleShot(0, context, [start = std::move(start)] {
        // Dropping the task object does not stop the coroutine; it runs on to its end by itself.
        QCoro::Task<> detached = start();
        Q_UNUSED(detached);
    });
}

QCoro::Task<> pauseMediaTask(MacMediaPauser* pauser) { co_await pauser->pauseIfPlaying(); }

// The task begins a turn later, when the recorder may already be gone; the guarded pointer then
// turns it into a no-op.
QCoro::Task<> discardTask(QPointer<MacAudioRecorder> recorder)
{
    if (recorder)
        co_await recorder->discard();
}

QCoro::Task<> returnKeyTask(TextInsertion* insertion) { co_await insertion->sendReturnKeyAfterDelay(); }

} // namespace

// The working values of one run of the finishing road.
struct MacDictationController::Run {
    // Unset for a live dictation, whose text arrives without a file.
    std::optional<QUrl> audioURL;
    std::shared_ptr<TranscriptionMode> mode;
    ModelContext* context = nullptr;
    // Whether a failed transcription may go into the offline queue: true for dictations, false for
    // imported files.
    bool keepsForRetry = false;
    double duration = 0;
    DictionaryEntries entries;
    DictionaryInjector::VocabularyPrompt vocabulary;
    // The three stages of the text are kept apart: this one as recognised, afterReplacements once
    // the dictionary has run, and the record's own text, which may be the AI's.
    QString rawText;
    QString afterReplacements;
    // Time and cost stay unset for live text, because no transcription call was made.
    std::optional<double> transcriptionSeconds;
    std::optional<double> transcriptionCost;

    // A record carrying what every column of the record has in common.
    std::shared_ptr<Transcription> record(const QString& text, bool enhanced, std::optional<QString> aiOutput = std::nullopt,
                                          std::optional<qint64> fixes = std::nullopt,
                                          std::optional<QString> category = std::nullopt) const
    {
        // Reads the mode without a null check: process() turns a missing mode away before it
        // builds a Run.
        auto r = std::make_shared<Transcription>(text, duration, mode->name,
                                                 transcription_provider::rawValue(mode->transcriptionProvider()),
                                                 mode->transcriptionModel, enhanced, false, rawText, afterReplacements,
                                                 std::move(aiOutput), fixes, std::move(category));
        r->transcriptionSeconds = transcriptionSeconds;
        r->transcriptionCostUSD = transcriptionCost;
        return r;
    }
};

MacDictationController::MacDictationController(QObject* parent)
    : QObject(parent),
      m_recorder(std::make_unique<MacAudioRecorder>()),
      m_live(std::make_unique<MacLiveTranscriber>()),
      m_vault(std::make_unique<SecretsVault>()),
      m_overlay(&nullOverlay()),
      m_sounds(&nullSounds()),
      m_escape(&nullEscape()),
      m_selectionReader(&sessionSelection()),
      m_autoSend(&MacDictationController::autoSendListed),
      m_offlineEnqueue(&MacDictationController::enqueueOffline)
{
    // Assigned directly rather than through the setter, so construction emits no change signal.
    m_activeModeID = sharedModeID(SharedDefaultsKey::activeModeID);

    // One shot per finished dictation: when it fires, the state returns to idle and the overlay
    // goes.
    m_resetTimer.setSingleShot(true);
    m_resetTimer.setTimerType(Qt::PreciseTimer);
    m_resetTimer.setInterval(resetDelay);
    connect(&m_resetTimer, &QTimer::timeout, this, [this] {
        setState(RecordingState::idle);
        hideOverlay();
    });

    // The recorder and the live transcriber stay connected for the controller's whole life;
    // m_liveModeActive decides which one's level and time are passed on, so listeners get one
    // source at a time.
    connect(m_recorder.get(), &MacAudioRecorder::currentLevelChanged, this, [this](float level) {
        if (!m_liveModeActive)
            Q_EMIT currentLevelChanged(level);
    });
    connect(m_recorder.get(), &MacAudioRecorder::elapsedChanged, this, [this](double seconds) {
        if (!m_liveModeActive)
            Q_EMIT elapsedChanged(seconds);
    });
    connect(m_live.get(), &MacLiveTranscriber::currentLevelChanged, this, [this](float level) {
        if (m_liveModeActive)
            Q_EMIT currentLevelChanged(level);
    });
    connect(m_live.get(), &MacLiveTranscriber::elapsedChanged, this, [this](double seconds) {
        if (m_liveModeActive)
            Q_EMIT elapsedChanged(seconds);
    });

    // The handler is queued, so it runs on a turn of this object's event loop and not inside the
    // post itself.
    connect(&NotificationCenter::instance(), &NotificationCenter::posted, this,
            [this](const QString& name, const QVariantMap&) {
                if (name == NotificationCenter::cloudSettingsDidSync)
                    QMetaObject::invokeMethod(this, &MacDictationController::onSettingsSynced, Qt::QueuedConnection);
            });
}

MacDictationController::~MacDictationController() = default;

// MARK: - Observable fields

void MacDictationController::setState(RecordingState state)
{
    // Like the other setters here, this returns early on an equal value, so a signal means a real
    // change. The field is written before the signal, so a listener that reads it back sees the
    // new value.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void MacDictationController::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged(message);
}

void MacDictationController::setErrorIsMicPermission(bool value)
{
    if (m_errorIsMicPermission == value)
        return;
    m_errorIsMicPermission = value;
    Q_EMIT errorIsMicPermissionChanged(value);
}

void MacDictationController::setLastText(const std::optional<QString>& text)
{
    if (m_lastText == text)
        return;
    m_lastText = text;
    Q_EMIT lastTextChanged(text);
}

void MacDictationController::setActiveModeID(const std::optional<QUuid>& id)
{
    if (m_activeModeID == id)
        return;
    m_activeModeID = id;
    Q_EMIT activeModeIDChanged(id);
}

void MacDictationController::clearError()
{
    setErrorMessage(std::nullopt);
    setErrorIsMicPermission(false);
}

// Picks its source by the same flag as the forwarded signals, so polling and listening agree.
// stopLive() clears that flag before it waits, which is why it reads the duration from m_live
// directly.
float MacDictationController::currentLevel() const
{
    return m_liveModeActive ? m_live->currentLevel() : m_recorder->currentLevel();
}

double MacDictationController::elapsed() const { return m_liveModeActive ? m_live->elapsed() : m_recorder->elapsed(); }

// MARK: - Collaborators

TranscriptionManager& MacDictationController::transcription()
{
    // Created on first use and kept, so the cost of the last call can be read from the same object
    // afterwards. claude() works the same way.
    if (!m_transcription)
        m_transcription = std::make_unique<TranscriptionManager>();
    return *m_transcription;
}

ClaudeAPIManager& MacDictationController::claude()
{
    if (!m_claude)
        m_claude = std::make_unique<ClaudeAPIManager>();
    return *m_claude;
}

// Null brings back the default object rather than leaving a null pointer, since the uses of these
// three do not check.
void MacDictationController::setOverlay(RecorderOverlay* overlay) { m_overlay = overlay ? overlay : &nullOverlay(); }
void MacDictationController::setSounds(SystemSounds* sounds) { m_sounds = sounds ? sounds : &nullSounds(); }
void MacDictationController::setEscapeKeyMonitor(EscapeKeyMonitor* monitor) { m_escape = monitor ? monitor : &nullEscape(); }
// Not owned. These three may stay null: the shared or system instance is then looked up at each
// use.
void MacDictationController::setTextInsertion(TextInsertion* insertion) { m_insertion = insertion; }
void MacDictationController::setClipboard(Clipboard* clipboard) { m_clipboard = clipboard; }
void MacDictationController::setMediaPauser(MacMediaPauser* pauser) { m_mediaPauser = pauser; }

void MacDictationController::setSelectedTextReader(SelectedTextReader* reader)
{
    m_selectionReader = reader ? reader : &sessionSelection();
}

void MacDictationController::hideOverlay() { m_overlay->hide(); }

void MacDictationController::playSound(const char* name)
{
    if (soundsEnabled())
        m_sounds->play(QString::fromLatin1(name));
}

// Pausing starts on the next turn of the event loop, while resumeMedia() runs at once up to its
// first wait. Neither is awaited, so a slow media player does not hold a dictation back.
void MacDictationController::pauseMedia()
{
    MacMediaPauser* pauser = m_mediaPauser ? m_mediaPauser : &MacMediaPauser::shared();
    launch(this, [pauser] { return pauseMediaTask(pauser); });
}

void MacDictationController::resumeMedia()
{
    MacMediaPauser* pauser = m_mediaPauser ? m_mediaPauser : &MacMediaPauser::shared();
    QCoro::Task<> detached = pauser->resumeIfPaused();
    Q_UNUSED(detached);
}

// MARK: - Settings

bool MacDictationController::soundsEnabled()
{
    // Sounds are on until the setting says otherwise.
    return SettingsSuite::standard().boolean(QStringLiteral("tirn.mac.sounds")).value_or(true);
}

bool MacDictationController::autoSendListed(const QString& modeID)
{
    // A missing list means that no mode sends Return. The match is exact, so the caller passes the
    // upperID() form.
    const auto listed = SettingsSuite::standard().stringArray(QStringLiteral("tirn.mac.autoSendEnter"));
    return listed && listed->contains(modeID);
}

bool MacDictationController::enqueueOffline(const QUrl& audioURL, const TranscriptionMode& mode, const QString& prompt,
                                            bool failed, double duration)
{
    return OfflineTranscriptionQueue::shared().enqueue(audioURL.toLocalFile(), mode, prompt, failed, duration);
}

// A missing value, text that does not parse and the null UUID all give nullopt, so callers have a
// single case for "no mode stored".
std::optional<QUuid> MacDictationController::sharedModeID(SharedDefaultsKey key)
{
    const std::optional<QString> stored = SharedDefaults::string(key);
    if (!stored)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*stored);
    if (id.isNull())
        return std::nullopt;
    return id;
}

void MacDictationController::onSettingsSynced()
{
    const std::optional<QUuid> id = sharedModeID(SharedDefaultsKey::activeModeID);
    // Without a usable stored ID the current choice stays. The ID is not looked up here;
    // activeMode() copes with one that matches no mode.
    if (id)
        setActiveModeID(id);
}

// MARK: - Modes

std::shared_ptr<TranscriptionMode> MacDictationController::activeMode()
{
    // Null is returned only without a model context; past this point there is a mode to return.
    if (!m_modelContext)
        return nullptr;
    FetchDescriptor<TranscriptionMode> bySortOrder;
    bySortOrder.sortBy.push_back(SortDescriptor<TranscriptionMode>::by(&TranscriptionMode::sortOrder));
    auto fetched = m_modelContext->fetch<TranscriptionMode>(bySortOrder);
    std::vector<std::shared_ptr<TranscriptionMode>> modes = fetched ? *fetched : std::vector<std::shared_ptr<TranscriptionMode>>{};
    // With no mode in hand, one named "Normal" is inserted, so that dictation works on an empty
    // store. A failed save is only logged, and the new mode still serves this dictation.
    if (modes.empty()) {
        auto normal = std::make_shared<TranscriptionMode>(QStringLiteral("Normal"));
        m_modelContext->insert(normal);
        if (auto saved = m_modelContext->save(); !saved)
            debugLog(QStringLiteral("MAC: mode par défaut non enregistré — ") + saved.error().localizedDescription(), flowTag);
        modes.push_back(normal);
    }
    // An ID that matches no mode, such as that of a deleted one, falls through to the first mode
    // in sort order. m_activeModeID itself is left as it was.
    if (m_activeModeID) {
        for (const auto& mode : modes)
            if (mode->id == *m_activeModeID)
                return mode;
    }
    return modes.front();
}

// Changes the selection in memory and in the shared defaults, where ID and name are written
// together so that they describe the same mode. The optional prewarm hook runs last.
void MacDictationController::selectMode(const TranscriptionMode& mode)
{
    setActiveModeID(mode.id);
    SharedDefaults::setString(upperID(mode.id), SharedDefaultsKey::activeModeID);
    SharedDefaults::setString(mode.name, SharedDefaultsKey::activeModeName);
    if (m_prewarm)
        m_prewarm(mode);
}

void MacDictationController::selectStoredMode(SharedDefaultsKey key)
{
    if (!m_modelContext)
        return;
    const std::optional<QUuid> id = sharedModeID(key);
    // A stored mode that is already active changes nothing, so its prewarm does not run again.
    if (!id || id == m_activeModeID)
        return;
    auto fetched = m_modelContext->fetch<TranscriptionMode>();
    if (!fetched)
        return;
    // Only an ID that still belongs to a mode is selected; an unknown one leaves the current mode
    // alone.
    for (const auto& mode : *fetched)
        if (mode->id == *id) {
            selectMode(*mode);
            return;
        }
}

// The prompt of the linked preset wins over the mode's own template. The template is the fallback
// when no preset is linked, the fetch fails, or the preset is gone or in the trash.
QString MacDictationController::resolvedPrompt(const TranscriptionMode& mode, ModelContext& context)
{
    if (!mode.promptPresetID)
        return mode.promptTemplate;
    auto presets = context.fetch<PromptPreset>();
    if (!presets)
        return mode.promptTemplate;
    for (const auto& preset : *presets)
        if (preset->id == *mode.promptPresetID && !preset->isTrashed)
            return preset->prompt;
    return mode.promptTemplate;
}

// Judges the level statistics: a mean below 0.09 is difficult, and so is a mean above 0.22 that
// hardly varies. For example, 101 readings with mean 0.30 and m2 0.05 give a variance of 0.05 /
// 100 = 0.0005, under 0.0008, so the result is true. A mean of 0.15 gives false whatever the
// variance.
bool MacDictationController::isDifficultAudio(const DictationLevelStats& stats)
{
    // Too few readings to judge count as normal audio. This also keeps the divisor below at 19 or
    // more.
    if (stats.count < 20)
        return false;
    const double mean = stats.meanAcc;
    const double variance = stats.m2 / double(stats.count - 1);
    return mean < 0.09 || (variance < 0.0008 && mean > 0.22);
}

// An API error's own description is preferred; when it is empty, the general text of the failure
// is shown instead.
QString MacDictationController::errorText(const Failure& error)
{
    if (const APIError* api = error.apiError()) {
        const QString text = api->errorDescription();
        if (!text.isEmpty())
            return text;
    }
    return error.localizedDescription();
}

// MARK: - Return to idle

void MacDictationController::scheduleReset()
{
    // Starting a running timer begins its interval again, so the delay counts from the latest
    // call.
    m_resetTimer.start();
}

bool MacDictationController::hasPendingReset() const { return m_resetTimer.isActive(); }

void MacDictationController::cancelReset() { m_resetTimer.stop(); }

// The counterpart of cancelReset() for calls that stop the timer and then give up. Without it a
// finished dictation would stay on screen, since nothing else would bring the state back to idle.
void MacDictationController::rearmResetIfFinished()
{
    if (m_state == RecordingState::finished && !m_resetTimer.isActive())
        scheduleReset();
}

// MARK: - Start, stop, cancel

QCoro::Task<> MacDictationController::start(Trigger trigger)
{
    // Stopped before the first wait, so that the timer of the previous dictation cannot fire in
    // the middle of this start and hide its overlay.
    cancelReset();
    clearError();

    const bool allowed = co_await MacAudioRecorder::requestMicrophoneAccess();
    if (!allowed) {
        setErrorMessage(L("Autorise le micro pour Tirn dans les réglages de son du bureau."));
        setErrorIsMicPermission(true);
        rearmResetIfFinished();
        co_return;
    }
    // Checked after the permission wait, because another call may have changed the state
    // meanwhile. m_stopping has to be tested as well: after a cancel during a stop the state is
    // already idle while the old capture is still ending.
    if (!isIdleOrFinished(m_state) || m_stopping || m_recorder->isRecording() || m_live->isRunning()) {
        rearmResetIfFinished();
        co_return;
    }

    const std::shared_ptr<TranscriptionMode> mode = activeMode();
    // Live recognition needs both the apple provider and the mode's live setting. Everything else,
    // including having no mode at all, is recorded to a file.
    const bool live = mode && mode->transcriptionProvider() == TranscriptionProvider::apple && mode->liveTranscription;
    Expected<void, Failure> started;
    if (live) {
        const QString language = mode->language;
        started = co_await m_live->start(language);
    } else {
        started = co_await m_recorder->start();
    }
    if (!started) {
        setErrorMessage(errorText(started.error()));
        rearmResetIfFinished();
        co_return;
    }

    // Set only once the capture has started, so a failed start leaves the state, the trigger and
    // the source of the level as they were.
    m_liveModeActive = live;
    m_currentTrigger = trigger;
    setState(RecordingState::recording);
    m_escape->installEscapeMonitors();
    playSound("Pop");
    // The overlay belongs to hotkey dictations; other triggers start without it.
    if (trigger == Trigger::hotkey)
        m_overlay->show(*this);
    pauseMedia();
}

void MacDictationController::discardRecording()
{
    // A live run is cancelled at once. A file recording is marked cancelled now, but its discard
    // is a coroutine and begins on the next turn of the event loop.
    if (m_liveModeActive) {
        m_live->cancel();
        m_liveModeActive = false;
    } else if (m_recorder->isRecording()) {
        m_recorder->wasCancelled = true;
        QPointer<MacAudioRecorder> recorder(m_recorder.get());
        launch(this, [recorder] { return discardTask(recorder); });
    }
}

QCoro::Task<> MacDictationController::stop()
{
    // The first stop finishes this dictation; the capture is already ending.
    if (m_stopping)
        co_return;
    m_escape->removeEscapeMonitors();
    // Without a model context there is no mode to use and nowhere to save, so the capture is
    // dropped below instead of being finished.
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

QCoro::Task<> MacDictationController::stopLive()
{
    // Held in a local so that one context serves the whole run, even if the member changes during
    // the waits.
    ModelContext* context = m_modelContext;
    m_liveModeActive = false;
    // Called before the wait: a second stop() then returns at once, and a cancel() knows that it
    // must leave a mark. The state stays recording until the capture has ended, which is what lets
    // cancel() act during the wait.
    beginStopping();
    const QString text = co_await m_live->stop();
    // A cancel during the wait has already set idle, hidden the overlay and resumed the media, so
    // nothing is left to do here.
    if (endStopping())
        co_return;
    resumeMedia();
    const double duration = m_live->elapsed();
    std::shared_ptr<TranscriptionMode> mode;
    // The mode is looked up only for a dictation worth processing; a null mode afterwards leads to
    // the idle exit below.
    if (duration >= minimumDuration && !text.isEmpty())
        mode = activeMode();
    if (mode) {
        setState(RecordingState::transcribing);
        const bool difficult = isDifficultAudio(m_live->levelStats());
        const std::optional<QUrl> noFile;
        const std::optional<QString> liveText = text;
        co_await process(noFile, liveText, mode, context, true, difficult, duration);
        co_return;
    }
    setState(RecordingState::idle);
    hideOverlay();
    if (text.isEmpty())
        setErrorMessage(L("Dictée trop courte — rien n'a été entendu."));
}

QCoro::Task<> MacDictationController::stopFile()
{
    ModelContext* context = m_modelContext;
    beginStopping();
    const std::optional<QUrl> file = co_await m_recorder->stop();
    if (endStopping()) {
        // The recorder can still return a file after a cancel. This method is then its last
        // holder, so it removes the file before leaving.
        if (file)
            QFile::remove(file->toLocalFile());
        co_return;
    }
    // No file means nothing to transcribe: back to idle without a message.
    if (!file) {
        setState(RecordingState::idle);
        hideOverlay();
        resumeMedia();
        co_return;
    }
    resumeMedia();
    const QString path = file->toLocalFile();
    const double duration = m_recorder->elapsed();
    // From here on the file exists, so each early exit removes it as well as resetting the state.
    if (duration < minimumDuration) {
        setState(RecordingState::idle);
        setErrorMessage(L("Dictée trop courte — rien n'a été entendu."));
        hideOverlay();
        QFile::remove(path);
        co_return;
    }
    const std::shared_ptr<TranscriptionMode> mode = activeMode();
    if (!mode) {
        setState(RecordingState::idle);
        hideOverlay();
        QFile::remove(path);
        co_return;
    }
    setState(RecordingState::transcribing);
    const bool difficult = isDifficultAudio(m_recorder->levelStats());
    const std::optional<QString> noText;
    co_await process(file, noText, mode, context, true, difficult, duration);
    // Whatever the road did: a dictation kept for retry was copied into the queue first.
    QFile::remove(path);
}

// Opens the window in which a capture is ending. The cancel mark is cleared here, so that one from
// an earlier dictation cannot drop this one.
void MacDictationController::beginStopping()
{
    m_stopping = true;
    m_stopCancelled = false;
}

// Closes the window and returns whether a cancel came in meanwhile, clearing the mark as it reads
// it. Call it directly after the capture's wait: as long as m_stopping is set, start() refuses.
bool MacDictationController::endStopping()
{
    m_stopping = false;
    return std::exchange(m_stopCancelled, false);
}

void MacDictationController::cancel()
{
    // Only a recording can be cancelled; once transcription has begun, this does nothing.
    if (m_state != RecordingState::recording)
        return;
    m_escape->removeEscapeMonitors();
    if (m_stopping) {
        // The capture is already ending: the stop drops what it returns. A live stop waiting
        // for its final text is cut short, so that it does not hold the next start back.
        m_stopCancelled = true;
        // Called directly because stopLive() has already cleared m_liveModeActive, so
        // discardRecording() would not reach the live transcriber.
        m_live->cancel();
    } else {
        discardRecording();
    }
    setState(RecordingState::idle);
    hideOverlay();
    resumeMedia();
}

// MARK: - File import

QCoro::Task<> MacDictationController::transcribeFile(QUrl url)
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
    // The trigger decides the delivery: an imported file's text goes to the clipboard and is not
    // pasted into another application.
    m_currentTrigger = Trigger::window;
    setState(RecordingState::transcribing);

    const QString path = url.toLocalFile();
    // The duration is read on a pool thread, so that a large file does not block the interface.
    QFuture<double> reading = QtConcurrent::run(&AudioFileConverter::durationSeconds, path);
    double duration = co_await reading;
    // NaN, infinity and negative values become 0, so the record never carries an unusable
    // duration.
    if (!std::isfinite(duration) || duration < 0)
        duration = 0;

    const std::optional<QUrl> file = url;
    const std::optional<QString> noText;
    // The two false arguments mean that a failure is not queued for retry and that the audio never
    // counts as difficult. The user's file is left in place.
    co_await process(file, noText, mode, context, false, false, duration);
}

// MARK: - Finishing road

QCoro::Task<> MacDictationController::process(std::optional<QUrl> audioURL, std::optional<QString> liveText,
                                              std::shared_ptr<TranscriptionMode> mode, ModelContext* context,
                                              bool keepsForRetry, bool isDifficult, double duration)
{
    if (!mode || !context) {
        setState(RecordingState::idle);
        hideOverlay();
        co_return;
    }
    Run run;
    run.audioURL = audioURL;
    run.mode = mode;
    run.context = context;
    run.keepsForRetry = keepsForRetry;
    run.duration = duration;
    // Fetched once per run: the speech prompt, the replacements, the rewrite and the usage counts
    // all work from the same entries.
    run.entries = DictationTextSupport::fetchEntries(*context);
    run.vocabulary = DictionaryInjector::vocabularyPrompt(run.entries, DictionaryInjector::speechPromptTokenBudget);

    if (liveText) {
        // Live text skips the transcription call and joins the road at the replacements.
        run.rawText = *liveText;
    } else if (audioURL) {
        std::optional<QString> prompt;
        std::vector<DictionaryInjector::VocabularyTerm> terms;
        // The dictionary goes to the recogniser only if the mode allows it, as a prompt and as a
        // list of terms. An empty prompt stays unset rather than being sent as an empty string.
        if (mode->sendsDictionaryBias) {
            if (!run.vocabulary.prompt.isEmpty())
                prompt = run.vocabulary.prompt;
            terms = DictionaryInjector::selectTerms(DictionaryInjector::candidates(run.entries), DictionaryInjector::maxTerms,
                                                    DictionaryInjector::termLengthLimit, DictionaryInjector::maxWordsPerTerm,
                                                    DictionaryInjector::forbiddenCharacters());
        }
        // Copied out of the mode before the wait, so the call works on fixed values.
        const QString path = audioURL->toLocalFile();
        const TranscriptionProvider provider = mode->transcriptionProvider();
        const QString model = mode->transcriptionModel;
        const QString language = mode->language;
        const bool trim = mode->trimSilence;
        const std::optional<int> chunk =
            mode->nemotronChunkMs ? std::optional<int>(int(*mode->nemotronChunkMs)) : std::nullopt;
        QElapsedTimer clock;
        clock.start();
        TranscriptionManager& service = transcription();
        const Expected<QString, Failure> result =
            co_await service.transcribe(path, provider, model, language, prompt, terms, trim, chunk);
        if (!result) {
            failedTranscription(result.error(), run);
            co_return;
        }
        run.rawText = result->trimmed();
        // Wall time of the whole call in seconds: 2,500,000,000 ns becomes 2.5.
        run.transcriptionSeconds = clock.nsecsElapsed() / 1e9;
        // Read with no wait since the answer, because the service is shared and a later call could
        // replace its last cost.
        run.transcriptionCost = service.lastCostUSD();
    }

    run.afterReplacements =
        mode->appliesDictionaryReplacements ? DictionaryInjector::applyReplacements(run.rawText, run.entries) : run.rawText;

    // A mode without AI is still rewritten when the audio was difficult, unless
    // autoEnhanceDifficult is off; the setting counts as on when missing. With clear audio and AI
    // off, the text is saved as it stands.
    const bool rewrites = mode->enableAIEnhancement
        || (isDifficult && SharedDefaults::boolean(SharedDefaultsKey::autoEnhanceDifficult).value_or(true));
    if (!rewrites) {
        saveAndFinish(run.record(run.afterReplacements, false), run, true);
        co_return;
    }
    co_await rewrite(run);
}

// Takes the run by reference: it lives in the frame of process(), which awaits this coroutine and
// so keeps it alive across the waits.
QCoro::Task<> MacDictationController::rewrite(Run& run)
{
    setState(RecordingState::enhancing);
    const TranscriptionMode& mode = *run.mode;
    // Built with the overflow of the speech vocabulary, so entries that did not fit its token
    // budget are still known to the rewrite.
    const QString vocabularyBlock = DictionaryInjector::llmVocabularyBlock(run.entries, run.vocabulary.overflow);
    QString instruction = resolvedPrompt(mode, *run.context);
    // Only a rewrite caused by difficult audio gets the built-in instruction, and only when the
    // mode has no prompt of its own. A mode with AI switched on keeps its prompt even when it is
    // empty.
    if (!mode.enableAIEnhancement && instruction.trimmed().isEmpty())
        instruction = PostProcessPrompt::difficultAudioInstruction();

    const QString styleBlock = DictationTextSupport::fetchStyleBlock(*run.context);

    QElapsedTimer aiClock;
    aiClock.start();
    ClaudeAPIManager& client = claude();
    const QString model = mode.effectiveAIModel();
    const AIProvider provider = mode.effectiveAIProvider();
    const QList<ChatMessage> messages = PostProcessPrompt::turns(instruction, run.afterReplacements);
    const std::optional<QString> system = PostProcessPrompt::systemText(
        vocabularyBlock.isEmpty() ? std::nullopt : std::optional<QString>(vocabularyBlock),
        styleBlock.isEmpty() ? std::nullopt : std::optional<QString>(styleBlock));
    const Expected<QString, Failure> answer = co_await client.send(messages, model, system, PostProcessPrompt::maxTokens, provider);

    // A failed rewrite does not lose the dictation: the text after replacements is saved and
    // delivered as not enhanced, and the error message stays set beside the finished state.
    if (!answer) {
        setErrorMessage(L("Amélioration IA échouée — transcription brute conservée. ") + errorText(answer.error()));
        saveAndFinish(run.record(run.afterReplacements, false), run, true);
        co_return;
    }

    const double aiSeconds = aiClock.nsecsElapsed() / 1e9;
    const std::optional<double> aiCost = client.lastCostUSD();
    const PostProcessMetaParser::Result parsed = PostProcessMetaParser::parse(*answer);
    debugLog(QStringLiteral("MAC IA: ") + ai_provider::rawValue(provider) + QLatin1Char('/') + model + QStringLiteral(" en ")
                 + QString::number(qint64(aiSeconds * 1000)) + QStringLiteral(" ms — avant=")
                 + QString::number(text_counting::characters(run.afterReplacements)) + QStringLiteral(" car., après=")
                 + QString::number(text_counting::characters(parsed.text)) + QStringLiteral(" car."),
             flowTag);

    std::shared_ptr<Transcription> record;
    bool categorise = true;
    // An answer with no usable text is treated like no rewrite, so an empty result never replaces
    // what was said. Time and cost are still recorded below, since the call was made.
    if (!PostProcessMetaParser::hasMeaningfulContent(parsed.text)) {
        debugLog(QStringLiteral("MAC: sortie IA VIDE → transcription conservée"), flowTag);
        record = run.record(run.afterReplacements, false);
    } else {
        std::optional<QString> category;
        if (parsed.category)
            category = transcription_category::rawValue(*parsed.category);
        // A category given in the answer is taken as it is; automatic classification is asked for
        // only when there is none.
        categorise = !category.has_value();
        record = run.record(parsed.text, true, parsed.text, parsed.fixes, category);
    }
    record->aiSeconds = aiSeconds;
    record->aiCostUSD = aiCost;
    saveAndFinish(record, run, categorise);
}

// The common end of each successful dictation or import: save, deliver, then show finished. The
// record is stored before the text is delivered, and a failed save is only logged, so the user
// still gets the text.
void MacDictationController::saveAndFinish(const std::shared_ptr<Transcription>& record, Run& run, bool categorise)
{
    ModelContext& context = *run.context;
    record->dropRedundantStageTexts();
    context.insert(record);
    if (auto saved = context.save(); !saved)
        debugLog(QStringLiteral("MAC: dictée non enregistrée — ") + saved.error().localizedDescription(), flowTag);

    const QString modeID = upperID(run.mode->id);
    const QString text = record->text;
    SharedDefaults::setString(modeID, SharedDefaultsKey::lastModeHome);
    DictionaryInjector::recordUsage(text, run.entries, context);
    if (categorise)
        CategorizationManager::shared().autoClassifyIfNeeded();
    setLastText(text);

    // Text for the controller's own window is put on the clipboard. The other triggers paste into
    // the frontmost application.
    if (m_currentTrigger == Trigger::window) {
        Clipboard& clipboard = m_clipboard ? *m_clipboard : Clipboard::system();
        clipboard.setContent(ClipboardContent::fromText(text));
    } else {
        TextInsertion& insertion = m_insertion ? *m_insertion : TextInsertion::shared();
        if (!insertion.pasteIntoFrontmostApp(text)) {
            setErrorMessage(
                L("Texte copié — le collage automatique demande une session X11 avec l'extension XTEST."));
        } else if (m_autoSend && m_autoSend(modeID) && insertion.isTrusted()) {
            TextInsertion* target = &insertion;
            // Launched without waiting, because the key is sent after a delay and the finished
            // state should not wait for it.
            launch(this, [target] { return returnKeyTask(target); });
        }
    }
    // The totals read the whole history: after the paste, and off the main thread.
    StatsSnapshot::requestRefresh(context.container());

    setState(RecordingState::finished);
    playSound("Glass");
    scheduleReset();
}

void MacDictationController::failedTranscription(const Failure& error, const Run& run)
{
    const QString text = errorText(error);
    // Three conditions guard the queue: the run allows a retry, there is a file to keep, and the
    // error is of a kind worth retrying. Live text and imports therefore never enter it.
    if (run.keepsForRetry && run.audioURL && TranscriptionManager::shouldQueueForRetry(error)) {
        // A failure on an on-device provider never counts as a network one, whatever the error
        // looks like.
        const bool network = !transcription_provider::isOnDevice(run.mode->transcriptionProvider())
            && OfflineTranscriptionQueue::isNetworkError(error);
        const QString prompt = resolvedPrompt(*run.mode, *run.context);
        // The queue is told the opposite of network as its failed flag: a cloud dictation made
        // offline goes in as not failed, other retryable errors as failed. The prompt is resolved
        // now, so the retry carries the text in force at this moment.
        const bool queued = m_offlineEnqueue && m_offlineEnqueue(*run.audioURL, *run.mode, prompt, !network, run.duration);
        setState(RecordingState::idle);
        hideOverlay();
        // If the queue refused the dictation, the plain error is shown, since a promise to retry
        // would be untrue.
        if (!queued)
            setErrorMessage(text);
        else if (network)
            setErrorMessage(L("Hors-ligne — la dictée sera transcrite au retour du réseau."));
        else
            setErrorMessage(L("Transcription impossible — dictée gardée, elle réessaiera automatiquement (ou relance-la depuis "
                              "cet ordinateur)."));
        return;
    }
    setErrorMessage(text);
    setState(RecordingState::idle);
    hideOverlay();
}

// MARK: - Selection transform

QCoro::Task<> MacDictationController::transformSelection(QString instruction)
{
    if (!isIdleOrFinished(m_state) || !m_modelContext)
        co_return;
    ModelContext* context = m_modelContext;
    cancelReset();
    clearError();

    TextInsertion& insertion = m_insertion ? *m_insertion : TextInsertion::shared();
    // Checked before the selection is read: without the right to send keys the result could not be
    // pasted, so no AI call is spent on it.
    if (!insertion.isTrusted()) {
        setErrorMessage(L("La transformation de la sélection demande une session X11 avec l'extension XTEST."));
        rearmResetIfFinished();
        co_return;
    }

    const Expected<std::optional<QString>, Failure> read = co_await m_selectionReader->selectedText();
    if (!read) {
        setErrorMessage(errorText(read.error()));
        setState(RecordingState::idle);
        hideOverlay();
        co_return;
    }
    // A dictation that started while the selection was being read keeps the controller.
    if (!isIdleOrFinished(m_state))
        co_return;
    // No selection and a selection of only white space are handled alike.
    const QString selection = read->value_or(QString()).trimmed();
    if (selection.isEmpty()) {
        // Beeps directly and not through playSound(), so the sound setting is not consulted here.
        m_sounds->beep();
        setErrorMessage(L("Sélectionne du texte d'abord, puis relance la transformation."));
        rearmResetIfFinished();
        co_return;
    }

    setState(RecordingState::enhancing);
    m_overlay->show(*this);

    const DictionaryEntries entries = DictationTextSupport::fetchEntries(*context);
    // The overflow is empty because no speech prompt was built for this text.
    const QString vocabularyBlock = DictionaryInjector::llmVocabularyBlock(entries, {});
    const std::shared_ptr<TranscriptionMode> mode = activeMode();
    const std::pair<AIProvider, QString> choice = AIModelResolver::selectionTransform(mode.get());
    ClaudeAPIManager& client = claude();
    const QList<ChatMessage> messages = PostProcessPrompt::turns(instruction, selection);
    const std::optional<QString> system =
        PostProcessPrompt::systemText(vocabularyBlock.isEmpty() ? std::nullopt : std::optional<QString>(vocabularyBlock));
    const QString chosenModel = choice.second;
    const AIProvider chosenProvider = choice.first;
    const Expected<QString, Failure> answer =
        co_await client.send(messages, chosenModel, system, PostProcessPrompt::maxTokens, chosenProvider);
    if (!answer) {
        setErrorMessage(errorText(answer.error()));
        setState(RecordingState::idle);
        hideOverlay();
        co_return;
    }
    // Parsing separates the text from the category and fixes an answer may carry, so only the text
    // is pasted.
    const QString text = PostProcessMetaParser::parse(*answer).text.trimmed();
    // An empty answer ends quietly in idle, before the paste, so the user's selection is not
    // replaced by nothing.
    if (text.isEmpty()) {
        setState(RecordingState::idle);
        hideOverlay();
        co_return;
    }
    // The result becomes the last text and is pasted, but no Transcription record is made, so a
    // transform does not appear in the history.
    setLastText(text);
    insertion.pasteIntoFrontmostApp(text);
    setState(RecordingState::finished);
    playSound("Glass");
    scheduleReset();
}

} // namespace tirn
