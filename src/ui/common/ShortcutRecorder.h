#pragma once

#include "platform/KeyCombination.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace tirn {

class AccessibleAnnouncer;
class GlobalShortcuts;

// Records the combination of one named global shortcut: the button (a click, or Space or
// Return once Tab has reached it) arms it, the next chord pressed becomes the shortcut (Escape
// gives up, Backspace or Delete leaves none), and the cross removes it; both are in the Tab
// chain. A chord needs a modifier unless it is a function key alone; modifiers alone are never
// one, and a chord another of our shortcuts holds is refused (naming it), not taken. Under the
// button stands why the shortcut does not work, when a grab failed (another program holds the
// chord); a refusal is also said to screen readers. Main thread.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorder(GlobalShortcuts& shortcuts, const QString& name, QWidget* parent = nullptr);

    const QString& name() const { return m_name; }
    // What the shortcut is for ("Raccourci principal"), which names its buttons for screen
    // readers where several recorders stand in one window.
    void setTitle(const QString& title);
    bool isRecording() const { return m_recording; }
    // What the button shows: the combination, or the invitation to record one.
    QString shownText() const;
    // The failure shown under the button; empty while the shortcut works.
    QString message() const;
    QPushButton* button() const { return m_button; }
    QToolButton* clearButton() const { return m_clear; }

    void startRecording();
    void cancelRecording();

    static bool isAcceptable(const KeyCombination& combination);
    // Why another of our shortcuts, `holder`, keeps `combination` from this one.
    static QString takenText(const QString& holder, const KeyCombination& combination);

Q_SIGNALS:
    void recordingChanged(bool recording);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stopRecording();
    // Takes a key press (and the window's shortcut for it) while recording; false otherwise.
    bool recordsKey(QEvent* event);
    void refuse(const QString& why);
    void clear();
    void refresh();
    std::optional<KeyCombination> combinationOf(const QKeyEvent& event) const;

    GlobalShortcuts& m_shortcuts;
    QString m_name;
    QString m_title;
    bool m_recording = false;
    // Why the last chord pressed while recording was not taken; empty when none was refused.
    QString m_refusal;
    QPushButton* m_button = nullptr;
    QToolButton* m_clear = nullptr;
    QLabel* m_message = nullptr;
    AccessibleAnnouncer* m_announcer = nullptr;
};

} // namespace tirn
