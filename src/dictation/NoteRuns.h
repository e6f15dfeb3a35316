#pragma once

#include "base/Failure.h"
#include "dictation/DictationFinisher.h"
#include "dictation/PendingMeta.h"
#include "model/DictationLevelStats.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

class DictationController;
class ModelContext;
class Note;
class TranscriptionMode;

// Dictation straight into a note: the microphone of the notes page. It records on the
// controller's recorder, transcribes with the note dictation mode, may have the language model
// correct or rewrite the text, appends the result to the end of the note and files it in the
// history as a dictation of "<mode> (note)". It bypasses the global pipeline: no overlay, no
// paste, no change of the controller's state.
//
// It outlives the notes page, which is rebuilt at each visit: a run that ends after its
// editor closed still appends to its note (found again by id; a deleted note is not brought
// back) and files its dictation. From the first sample of its recording until its text is in
// the note or queued, a dictation keeps its recording and a description naming the note
// (`InterruptedDictations`): a run that ends meanwhile, however it ends, leaves it waiting in the
// offline queue, whose transcription puts the text into the note. State is kept per note; the
// editor shows its own note's.
// Main thread. The runs reach the microphone (PulseAudio), the speech and language-model
// vendors (network, keyring over D-Bus) and save through the main context (disk).
class NoteRuns : public QObject {
    Q_OBJECT
public:
    // What the editor of one note shows.
    struct State {
        bool isRecording = false;
        bool isTranscribing = false;
        bool isEnhancing = false;
        // A rewrite of a selection of the note is waiting for its reply (NoteAIRequests).
        bool isTransforming = false;
        std::optional<QString> message;
        bool messageIsMicPermission = false;
    };

    static constexpr double minimumSeconds = 0.5;

    NoteRuns(DictationController& controller, ModelContext& context, QObject* parent = nullptr);
    ~NoteRuns() override;

    State state(const QUuid& noteID) const;

    // The microphone button: starts a recording for the note, or stops the note's recording
    // and processes it.
    QCoro::Task<> toggle(QUuid noteID);
    // The note's editor is going away: a recording it started is stopped and finished for the
    // note, so the microphone does not stay open with nothing left to stop it.
    void finishRecording(const QUuid& noteID);
    // The run ends (a quit, a signal): a note's recording under way stops, and its dictation
    // waits in the offline queue, audio and all, for the user's "Relancer", which puts its text
    // into the note (disk, SQLite). No note's dictation starts afterwards.
    QCoro::Task<> endRun();
    // Clears the note's message (another editor action starts).
    void clearMessage(const QUuid& noteID);
    // The note's other language-model work shares the message line and shows its own flag.
    void showMessage(const QUuid& noteID, const QString& message);
    void setTransforming(const QUuid& noteID, bool transforming);

    // The mode of note dictation: the one chosen for notes, else the active mode.
    std::shared_ptr<TranscriptionMode> noteDictationMode();
    // Chooses the mode of note dictation (mirrored to the other devices).
    static void selectNoteMode(const TranscriptionMode& mode);

    // Appends `text` to the end of the note of `noteID` in `context` (one line feed after what it
    // holds) and marks it edited, unsaved; false when there is no such note (deleted meanwhile,
    // it stays deleted). A dictation kept for later goes into its note this way too.
    static bool appendToNote(ModelContext& context, const QUuid& noteID, const QString& text);
    // The history's mode name of a dictation into a note in `mode`, and that of one whose note was
    // gone when its text came (`filedName`, the former).
    static QString filedModeName(const QString& modeName);
    static QString noteGoneModeName(const QString& filedName);

    // The texts this shows.
    static QString busyMessage();
    static QString microphoneMessage();
    static QString tooShortMessage();

Q_SIGNALS:
    void stateChanged(const QUuid& noteID);
    // A run changed a note's text.
    void noteChanged(const QUuid& noteID);

private:
    struct Counts {
        int transcribing = 0;
        int enhancing = 0;
        bool transforming = false;
        std::optional<QString> message;
        bool micPermission = false;
    };

    bool busy() const;
    QCoro::Task<> stopAndProcess(QUuid noteID);
    QCoro::Task<> process(QUuid noteID, QUrl audio, double elapsed, DictationLevelStats levels);
    void failedTranscription(const QUuid& noteID, const Failure& error, const QUrl& audio,
                             const TranscriptionMode& mode, double elapsed);
    // Files the dictation of `recording` with its text in the note: saved under the recording's
    // identity, after which the recording no longer stands for a dictation in progress.
    void keepInNote(const QUuid& noteID, const DictationFinisher::Outcome& outcome, const QString& recording,
                    const TranscriptionMode& mode, double elapsed, const DictationTextSupport& support);
    // How the note's dictation in `mode` is to be run again should the run end first: it names
    // the note.
    PendingMeta description(const QUuid& noteID, const TranscriptionMode& mode, double duration);
    void setMessage(const QUuid& noteID, const std::optional<QString>& message, bool micPermission = false);
    void adjust(const QUuid& noteID, int transcribing, int enhancing);
    void forgetIfIdle(const QUuid& noteID);
    DictationFinisher& finisher();

    DictationController& m_controller;
    ModelContext& m_context;
    std::unique_ptr<DictationFinisher> m_finisher;
    QHash<QUuid, Counts> m_counts;
    std::optional<QUuid> m_recordingNote;
    bool m_starting = false;
    std::optional<QUuid> m_stoppingNote;
    // The note whose recording the disk cut, while no press has come since.
    std::optional<QUuid> m_cutNote;
};

} // namespace tirn
