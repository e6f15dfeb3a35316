#pragma once

#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QMenu;
class QToolButton;

namespace tirn {

class ActivitySpinner;
class ModelContext;
class NoteRuns;

// The microphone button and the mode menu of a note's toolbar. The button starts and stops a
// dictation into the note; its look follows the note's run: a pulsing wand while the language
// model works, a spinner while the recording is transcribed, a stop disc while it records. It
// is never disabled. The menu chooses the mode of note dictation, which is resolved when the
// recording stops.
class NoteDictationControls : public QWidget {
    Q_OBJECT
public:
    NoteDictationControls(NoteRuns& runs, ModelContext& context, const QUuid& noteID, QWidget* parent = nullptr);

    // Reads the run's state and the chosen mode again.
    void refresh();

    QToolButton* microphoneButton() const { return m_microphone; }
    QToolButton* modeButton() const { return m_mode; }
    QMenu* modeMenu() const { return m_modeMenu; }
    // The symbol the microphone button shows ("" while the spinner does).
    const QString& microphoneSymbol() const { return m_symbol; }

private:
    void updateMicrophone();
    void updateModeButton();
    void fillModeMenu();
    void paintPulse();

    NoteRuns& m_runs;
    ModelContext& m_context;
    QUuid m_noteID;
    QToolButton* m_microphone = nullptr;
    ActivitySpinner* m_spinner = nullptr;
    QToolButton* m_mode = nullptr;
    QMenu* m_modeMenu = nullptr;
    QString m_symbol;
    std::optional<QStringList> m_badgeLook; // what the mode button's badge shows
    QTimer m_pulse;
    int m_pulseStep = 0;
};

} // namespace tirn
