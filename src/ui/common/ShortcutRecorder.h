#pragma once

#include "platform/KeyCombination.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace tirn {

class GlobalShortcuts;

// Records the combination of one named global shortcut: a click arms it, the next chord
// pressed becomes the shortcut (Escape gives up, Backspace or Delete leaves none), and the
// cross removes it. A chord needs a modifier unless it is a function key alone; modifiers
// alone are never one. Under the button stands why the shortcut does not work, when a
// grab failed (another program holds the chord). Main thread.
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

Q_SIGNALS:
    void recordingChanged(bool recording);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void stopRecording();
    void refresh();
    std::optional<KeyCombination> combinationOf(const QKeyEvent& event) const;

    GlobalShortcuts& m_shortcuts;
    QString m_name;
    QString m_title;
    bool m_recording = false;
    bool m_refused = false;
    QPushButton* m_button = nullptr;
    QToolButton* m_clear = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace tirn
