#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QWidget;

namespace tirn {

// A window's size and place, kept in the standard settings each time they settle after the
// user moved or resized it, so that a crash or a kill loses nothing, and given back to the
// next window made with the same key. The file is written on a queue of its own, never on the
// main thread. Lives as a child of its window.
class WindowPlacement : public QObject {
    Q_OBJECT
public:
    // The main window's key in the standard settings.
    static constexpr const char* mainWindowKey = "tirn.mac.mainWindowGeometry";
    // How long a size or place must stay as it is to be kept: a drag makes many of them.
    static constexpr int settleMs = 400;

    // Gives `window` (not shown yet) the size and place kept under `key`, if any, then follows it.
    WindowPlacement(QWidget& window, QString key);

    // Keeps now a size or place that has not settled yet: the window is about to go.
    void keepPending();
    // Waits for the writes asked so far (for tests).
    static void waitForWrites();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void keep();

    QWidget& m_window;
    QString m_key;
    QTimer m_settle;
    bool m_shown = false;
};

} // namespace tirn
