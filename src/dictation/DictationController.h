#pragma once

#include "base/Failure.h"
#include "dictation/DictationFinisher.h"
#include "dictation/RecordingRecognition.h"
#include "model/DictationLevelStats.h"
#include "model/RecordingState.h"
#include "model/SharedDefaultsKey.h"
#include "platform/PasteOutcome.h"
#include "speech/CloudCallServices.h"
#include "speech/CloudTranscriber.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

class CategorizationManager;
class LanguageModelClient;
class Clipboard;
class DesktopNotifications;
class EscapeKeyMonitor;
class AudioRecorder;
class LiveTranscriber;
class MediaPauser;
class ModelContext;
class OfflineTranscriptionQueue;
class PlatformLoader;
class RecorderOverlay;
class SecretsVault;
class SelectedTextReader;
class SystemSounds;
class TextInsertion;
class Transcription;
class TranscriptionManager;
class TranscriptionMode;

// The one object through which the application dictates: it starts, stops and cancels a
// recording (file recorder, or live recognition for live modes), turns a finished recording
// into a saved, inserted dictation, imports audio files, transforms the selected text, and
// knows the active mode. It publishes its state, the last error and the last text for the
// screens. Main thread; created once at start-up and kept for the run.
class DictationController : public QObject {
    Q_OBJECT
public:
    // What started the dictation: the main window (and file imports) only puts the text on
    // the clipboard; a global shortcut or the tray menu pastes it into the focused window.
    enum class Trigger { window, hotkey };

    static constexpr double minimumDuration = 0.5;
    // Less sound than this from the microphone (in seconds) is a recording without audio.
    static constexpr double minimumAudio = 0.25;
    static constexpr std::chrono::milliseconds resetDelay{1200};
    // The longest the screens wait to hear that a stopped dictation is being transcribed while
    // its upload's request has not left (a keyring that asks for its password, a large file
    // being compressed).
    static constexpr std::chrono::milliseconds heldStateLimit{200};
    // How long after its body has left an upload's state is still held back: about a frame, in
    // which the connection's thread hands the body's last bytes to the kernel without the
    // screens' work on the window's thread competing with it on a busy processor.
    static constexpr std::chrono::milliseconds uploadSettle{16};
    // How long a paste is under way before the screens say so: most are over well within it,
    // and their text reaches the program in front without the screens' work competing with it.
    // It outlasts the handover's wait for a program that never asks for the formats, so that
    // the keystroke such a program gets is read before the screens wake.
    static constexpr std::chrono::milliseconds pastingNoticeDelay{200};

    // What the controller reaches beyond its own services, given by whoever builds it (the
    // application's start-up, or a test). None is owned; each must outlive the controller.
    struct Collaborators {
        // The session's microphone and speech recogniser (PulseAudio, an engine on a worker thread).
        PlatformLoader& platform;
        // Keeps a dictation whose transcription failed (disk), and says whether the machine is offline.
        OfflineTranscriptionQueue& offlineQueue;
        // Pastes into the focused window (clipboard, synthetic keys) for the shortcut and the tray.
        TextInsertion& insertion;
        // Pauses and resumes the media players around a recording (D-Bus).
        MediaPauser& mediaPauser;
        // Reads the selection that "Corriger la sélection" rewrites.
        SelectedTextReader& selectionReader;
        // Classifies a saved dictation that came without a category (network, in the background).
        CategorizationManager& categorization;
        // The network, keychain, consent and usage book behind the controller's own transcription
        // and language-model clients.
        CloudCallServices cloud;
    };

    explicit DictationController(Collaborators collaborators, QObject* parent = nullptr);
    ~DictationController() override;

    // Entry points. Callers choose start or stop from `state`: idle or finished → start;
    // recording → stop; anything else → nothing.
    // start: opens the microphone (PulseAudio) and pauses the media players (D-Bus).
    QCoro::Task<> start(Trigger trigger);
    // stop: writes the recording (disk), then runs the finishing road (see `process`).
    QCoro::Task<> stop();
    // Drops a recording in progress and removes its file (disk); nothing outside recording.
    void cancel();
    // The run ends (a quit, a signal): a recording under way stops, and its dictation waits in
    // the offline queue, audio and all, for the user's "Relancer" (disk, SQLite); so does one the
    // speech vendor has answered while its rewrite waits, with that answer. No dictation starts
    // afterwards, and none still on its way is pasted.
    QCoro::Task<> endRun();
    // Makes the mode active, whatever the controller is doing: a stop reads it. Writes the
    // shared settings file.
    void selectMode(const TranscriptionMode& mode);
    // Makes active the mode named under the shared settings key (the last dictated mode).
    void selectStoredMode(SharedDefaultsKey key);
    // Starts loading the speech engine of the active mode when it dictates live, so that its
    // first dictation is recognised as it is spoken (a launch does this; so does `selectMode`).
    void prewarmActiveMode();
    // The mode in effect; creates "Normal" when the store has no mode (SQLite). Nothing without a context.
    std::shared_ptr<TranscriptionMode> activeMode();
    // Runs an existing audio file through the finishing road with the active mode; the file stays.
    // Reads the file's length off the main thread (disk), then as `process`.
    QCoro::Task<> transcribeFile(QUrl url);
    // Rewrites the selected text with the instruction and pastes the answer over it: reads the
    // selection (X11), reaches the language model (network).
    QCoro::Task<> transformSelection(QString instruction);

    // The finishing road of a stopped dictation: transcription (or the live text), dictionary
    // replacements, optional rewrite, saving, insertion, finished. Exactly one of `audioURL`
    // and `liveText` is given; `liveRecording` is the live recogniser's recording of the same
    // words, which stands for the dictation until it is saved. `keepsForRetry` is false for an
    // imported file. Reaches the speech and language-model vendors (network, or an on-device
    // engine), reads the key vault (keyring, D-Bus), saves the dictation (SQLite) and may hand it
    // to the offline queue (disk).
    QCoro::Task<> process(std::optional<QUrl> audioURL, std::optional<QString> liveText,
                          std::shared_ptr<TranscriptionMode> mode, ModelContext* context, bool keepsForRetry,
                          bool isDifficult, double duration, std::optional<QString> liveRecording = std::nullopt);
    // A press of a dictation shortcut that starts nothing because a dictation is already under
    // way (transcribing, waiting for the user's consent, rewriting, or the recorder busy): the
    // refusal sound, and for `busyNoticeDuration` the overlay and the page say so.
    void answerBusyPress();
    static constexpr std::chrono::milliseconds busyNoticeDuration{3000};
    bool busyNoticeShown() const { return m_busyNotice; }
    // The first press after a recording was cut under the user (a full disk) is the stop they
    // meant, however long they went on speaking before it: it starts nothing, and for
    // `busyNoticeDuration` the overlay says the dictation had stopped already.
    static QString stoppedByTheCutText(bool brief);
    // A finished text is on its way into the window in front (the paste waits for the user's
    // keys, then for that program to take it).
    bool pasting() const { return m_pasting; }
    // What the overlay (`brief`) and the page say in place of the working state's own text, when
    // anything: a refused press, else the paste under way.
    std::optional<QString> workingNotice(bool brief) const;
    static QString busyNoticeText(bool brief);
    static QString pastingText();
    // Replaces any pending return to idle with one 1.2 s from now.
    void scheduleReset();
    bool hasPendingReset() const;

    // Observable fields.
    RecordingState state() const { return m_state; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    bool errorIsMicPermission() const { return m_errorIsMicPermission; }
    std::optional<QString> lastText() const { return m_lastText; }
    std::optional<QUuid> activeModeID() const { return m_activeModeID; }
    // What became of the last finished text (read when the state becomes finished).
    PasteOutcome pasteOutcome() const { return m_pasteOutcome; }
    // The running capture's, live recogniser or recorder.
    float currentLevel() const;
    double elapsed() const;

    Trigger currentTrigger() const { return m_currentTrigger; }
    bool liveModeActive() const { return m_liveModeActive; }
    AudioRecorder& recorder() { return *m_recorder; }
    LiveTranscriber& live() { return *m_live; }
    // Every key asked reads the keyring (Secret Service, D-Bus).
    SecretsVault& vault() { return *m_vault; }
    // Created on first use and kept; other screens, the offline queue and the
    // categorisation borrow them.
    TranscriptionManager& transcription();
    LanguageModelClient& claude();

    ModelContext* modelContext() const { return m_modelContext; }
    void setModelContext(ModelContext* context) { m_modelContext = context; }

    // What the controller reaches beyond the core, installed at start-up (none is owned;
    // each must outlive the controller). Until then: no overlay, no sound, no notification, no Escape
    // watch, the session's clipboard, and the collaborators it was built with (which a null
    // pointer brings back).
    void setOverlay(RecorderOverlay* overlay);
    void setSounds(SystemSounds* sounds);
    // Where a failure of a dictation meant for another window is told besides the page.
    void setNotifications(DesktopNotifications* notifications);
    void setEscapeKeyMonitor(EscapeKeyMonitor* monitor);
    void setTextInsertion(TextInsertion* insertion);
    void setClipboard(Clipboard* clipboard);
    void setSelectedTextReader(SelectedTextReader* reader);
    void setMediaPauser(MediaPauser* pauser);
    // Whether one of the application's own windows has the keyboard focus: a text meant for the
    // window in front is then only copied. None by default.
    using OwnWindowCheck = std::function<bool()>;
    void setOwnWindowCheck(OwnWindowCheck check) { m_ownWindowInFront = std::move(check); }
    // Starts loading the on-device model of a newly selected mode; nothing by default.
    using Prewarm = std::function<void(const TranscriptionMode&)>;
    void setPrewarm(Prewarm prewarm) { m_prewarm = std::move(prewarm); }
    // Whether Return follows the paste of a mode's text (mode identifier in upper-case text);
    // by default, the modes listed in the settings.
    using AutoSendCheck = std::function<bool(const QString& modeID)>;
    void setAutoSendCheck(AutoSendCheck check) { m_autoSend = std::move(check); }
    // Hands a dictation whose transcription failed to the offline queue, which keeps its own
    // copy of the audio; true when it was queued. `failed` is false after a network failure;
    // `cause` is the failure. By default, the queue the controller was built with.
    using OfflineEnqueue =
        std::function<bool(const QUrl& audioURL, const TranscriptionMode& mode, const QString& prompt, bool failed,
                           double duration, const Failure& cause)>;
    void setOfflineEnqueue(OfflineEnqueue enqueue) { m_offlineEnqueue = std::move(enqueue); }
    const OfflineEnqueue& offlineEnqueue() const { return m_offlineEnqueue; }
    // The queue the controller was built with.
    OfflineTranscriptionQueue& offlineQueue() { return m_given.offlineQueue; }

Q_SIGNALS:
    void stateChanged(tirn::RecordingState state);
    void errorMessageChanged(const std::optional<QString>& message);
    void errorIsMicPermissionChanged(bool value);
    void lastTextChanged(const std::optional<QString>& text);
    void activeModeIDChanged(const std::optional<QUuid>& id);
    // `busyNoticeShown`, `pasting` and so `workingNotice` may have changed.
    void workingNoticeChanged();
    void currentLevelChanged(float level);
    void elapsedChanged(double seconds);
    // A dictation's text is on its last stretch (`underWay`: from the vendor's answer to the
    // end of its paste): what the screens draw meanwhile may wait until it is over.
    void handingOver(bool underWay);

private:
    void setState(RecordingState state);
    // `state` is the controller's at once, but the screens hear of it once the upload's request
    // has left (or after `heldStateLimit`): their work on the window's thread, and the painting
    // it brings, come after the request rather than before it.
    void setStateAfterUpload(RecordingState state);
    // Tells the screens of a state held back, if any, now, or `uploadSettle` from now.
    void releaseHeldState();
    void releaseHeldStateSoon();
    void watchUploads();
    void setErrorMessage(const std::optional<QString>& message);
    void setErrorIsMicPermission(bool value);
    void setLastText(const std::optional<QString>& text);
    void setActiveModeID(const std::optional<QUuid>& id);
    void clearError();
    void cancelReset();
    // A refused entry cancelled the return to idle of a finished dictation: arm it again so
    // that the state never stays at finished.
    void rearmResetIfFinished();
    // Shows the overlay for the dictation under way, or hides it.
    void showOverlay();
    void hideOverlay();
    void endBusyNotice();
    // For `busyNoticeDuration`, the overlay and the page say why a press started nothing: a
    // dictation under way, or (`afterCut`) one the cut had stopped already.
    void showPressNotice(bool afterCut);
    // Whether a press now comes right after a cut (and so is taken as the stop, said); once.
    bool answerPressAfterCut();
    void setPasting(bool pasting);
    // The error for the page; also a desktop notification when the text was meant for
    // another window, where the user looks while the page is out of sight.
    // `title`: the notification's, when the failure is not that nothing was pasted.
    void reportFailure(const QString& text, bool meantForAnotherWindow,
                       const std::optional<QString>& title = std::nullopt);
    void playSound(const char* name);
    void pauseMedia();
    void resumeMedia();
    // How a dictation in `mode` of `duration` is to be run again, should this run end first;
    // nothing without a context.
    std::optional<PendingMeta> dictationDescription(const TranscriptionMode& mode, double duration) const;
    // Writes it beside `recording`.
    void describeDictation(const QString& recording, const TranscriptionMode& mode, double duration);
    void discardRecording();
    void onSettingsSynced();
    // Loads the live recogniser in the background when `mode` dictates live.
    void prewarmLive(const TranscriptionMode& mode);
    // The live recogniser turned out missing while it was recording: the dictation ends.
    void onLiveRecognizerUnavailable();
    // The recording's file could not be written further (a full disk): the dictation stops.
    void onRecordingCut();
    // A stopped recording whose file was cut is not sent: what its file keeps waits in the
    // offline queue for the user's "Relancer", with the length it keeps, and the page (and a
    // notification, for another window) says the recording was cut. False when the file was not
    // cut. Disk, SQLite.
    bool keepCutTake(const QString& path);

    // A stop holds the controller from the moment its capture begins to end until the capture
    // has returned: meanwhile starts and further stops are refused, and a cancel drops what
    // the capture returns. `endStopping` tells whether a cancel came. A stop on the road to the
    // vendor reads what its end needs meanwhile (`ForTheRoad::readAhead`); the stop at the end of
    // the run reads nothing: its recording waits for the next launch, and no read may outlive it.
    enum class ForTheRoad { readAhead, nothing };
    void beginStopping(ForTheRoad reads);
    bool endStopping();
    QCoro::Task<> stopLive();
    QCoro::Task<> stopFile();
    DictationFinisher& finisher();
    void failedTranscription(const Failure& error, const std::optional<QUrl>& audioURL, const TranscriptionMode& mode,
                             ModelContext& context, bool keepsForRetry, double duration);
    // The page's failure line now speaks of the dictation the queue has just kept (the one its
    // enqueue added to those of `keptBefore`): once a pass transcribes it, the line goes and its
    // text is the last dictation's, unless another dictation or failure has the page meanwhile.
    void followKeptDictation(const QSet<QUuid>& keptBefore);
    void keptDictationTranscribed(const QUuid& recordID, const QString& text);
    // The dictation between its vendor's answer and the end of its rewrite waits in the offline
    // queue, with that answer, and its road stops there (the end of the run).
    void keepTheRewriteUnderWay();
    // Saves the dictation, then pastes it; `recording`, the file it came from, no longer stands
    // for a dictation in progress once the dictation is on disk.
    QCoro::Task<> finish(const DictationFinisher::Outcome& outcome, const TranscriptionMode& mode,
                         ModelContext& context, const DictationTextSupport& support, double duration,
                         std::optional<QString> recording);
    // Pastes into the focused window (shortcut, tray) or puts on the clipboard (main window).
    QCoro::Task<> deliver(QString text, QString modeID);
    void copyOnly(const QString& text);
    // Pastes once the user's modifier keys are up (only copies when one of our windows is in
    // front); a text left on the clipboard is said.
    QCoro::Task<PasteOutcome> paste(TextInsertion& insertion, QString text);

    RecordingState m_state = RecordingState::idle;
    bool m_stateHeld = false;
    QTimer m_heldStateTimer;
    std::optional<QString> m_errorMessage;
    // The kept dictation the error message speaks of (`followKeptDictation`).
    std::optional<QUuid> m_keptShown;
    bool m_errorIsMicPermission = false;
    std::optional<QString> m_lastText;
    PasteOutcome m_pasteOutcome = PasteOutcome::copied;
    std::unique_ptr<AudioRecorder> m_recorder;
    std::unique_ptr<RecordingRecognition> m_recognition = std::make_unique<RecordingRecognition>(*this);
    std::unique_ptr<LiveTranscriber> m_live;
    bool m_liveModeActive = false;
    bool m_stopping = false;
    bool m_openingMicrophone = false;
    bool m_stopCancelled = false;
    // The vendor's key, read while the recording runs for its stop; dropped by a cancel, a new
    // key saved for that vendor meanwhile or the end of the run.
    std::optional<cloud_transcription::KeyReadAtStart> m_keyReadAtStart;
    std::unique_ptr<SecretsVault> m_vault;
    std::unique_ptr<TranscriptionManager> m_transcription;
    std::unique_ptr<LanguageModelClient> m_claude;
    std::unique_ptr<DictationFinisher> m_finisher;
    ModelContext* m_modelContext = nullptr;
    Trigger m_currentTrigger = Trigger::window;
    QTimer m_resetTimer;
    bool m_busyNotice = false;
    bool m_cutNotice = false;
    // A recording was cut under the user and no press has come since.
    bool m_stopAwaitedAfterCut = false;
    // The dictation the speech vendor has answered, while its rewrite goes (which may wait for
    // the user's answer about the rewrite's vendor).
    struct Rewriting {
        std::optional<QString> recording; // the file it came from, when kept for a retry
        std::shared_ptr<TranscriptionMode> mode;
        double duration = 0;
        QString transcript;
        bool keptByTheEnd = false;
    };
    std::optional<Rewriting> m_rewriting;
    bool m_pasting = false;
    // Until it fires, the screens have not heard of the paste under way.
    QTimer m_pastingNoticeTimer;
    QTimer m_busyNoticeTimer;
    // The overlay is up for the dictation itself, not only for a notice.
    bool m_overlayShown = false;
    std::optional<QUuid> m_activeModeID;

    Collaborators m_given;
    RecorderOverlay* m_overlay;
    SystemSounds* m_sounds;
    DesktopNotifications* m_notifications;
    EscapeKeyMonitor* m_escape;
    TextInsertion* m_insertion;
    Clipboard* m_clipboard = nullptr;
    SelectedTextReader* m_selectionReader;
    MediaPauser* m_mediaPauser;
    Prewarm m_prewarm;
    OwnWindowCheck m_ownWindowInFront;
    AutoSendCheck m_autoSend;
    OfflineEnqueue m_offlineEnqueue;
};

} // namespace tirn
