#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

class QWidget;
class QWindow;

namespace tirn {

// Start-up work that can wait for the main window: the passes over the whole history (the
// widget totals, the launch maintenance) start once the window's first frame is on screen.
// Started earlier, they share the processor with the window being built and painted, and on
// a machine with one core, or a busy one, a long history then holds the window back. A window
// that never comes on screen (minimised, no display) lets the work go after a limit, counted
// from `watch` (or from the gate's making, when no window is watched). Main thread.
class FirstFrameGate : public QObject {
public:
    explicit FirstFrameGate(std::chrono::milliseconds limit, QObject* parent = nullptr);

    // Runs `work` once the gate is open: at once when it already is, otherwise in the order given.
    void whenOpen(std::function<void()> work);
    // Opens the gate once `window`, just shown, has painted its first frame, or after the limit.
    void watch(QWidget* window);
    bool isOpen() const { return m_open; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openAfterThisFrame();
    void open();

    std::vector<std::function<void()>> m_waiting;
    QPointer<QWindow> m_window;
    QTimer m_limit;
    bool m_open = false;
};

} // namespace tirn
