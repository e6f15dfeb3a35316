#pragma once

#include <QList>
#include <QWidget>

class QComboBox;

namespace tirn {

class GlobalShortcuts;
class ShortcutRecorder;

// How the main dictation shortcut behaves, and the combinations of the three fixed global
// shortcuts. Each change is stored at once; the shortcut handlers read the behaviour at every
// press, so nothing is registered again. Main thread.
class ShortcutsSection : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsSection(GlobalShortcuts& shortcuts, QWidget* parent = nullptr);

    // Shows the stored behaviour again.
    void refresh();

    QComboBox* behaviourPicker() const { return m_behaviour; }
    // In the order of the rows: the main shortcut, push-to-talk, the selection transform.
    const QList<ShortcutRecorder*>& recorders() const { return m_recorders; }

private:
    QComboBox* m_behaviour = nullptr;
    QList<ShortcutRecorder*> m_recorders;
};

} // namespace tirn
