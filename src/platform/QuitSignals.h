#pragma once

#include <QObject>

#include <chrono>
#include <memory>

class QSocketNotifier;

namespace tirn {

// Turns the signals that end a session (SIGTERM at logout, shutdown or `kill`, SIGHUP when
// the terminal goes, SIGINT for Ctrl+C) into a request on the main thread, so the program ends
// as it does when the user quits: what was typed and what waits to be saved goes to disk.
// The handler only writes the signal's number into two pipes (async-signal-safe): a socket
// notifier reads one on the main thread, once its event loop runs (a signal during the start-up
// is taken up then); a thread of its own reads the other, begins the run's end (`RunEnd`) at
// once and ends the process `limit` after the first signal, whatever the main thread is doing (a start-up that has not reached the event
// loop, a quit that hangs). One per process, made on the main thread.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(std::chrono::milliseconds limit, QObject* parent = nullptr);
    // The handlers go (the signals end the process at once again); an end already counting down
    // still ends the process at its limit.
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Whether the pipes and the handlers are in place.
    bool isInstalled() const { return m_installed; }

    // Ends the process with `exitCode` once `limit` has passed, from a thread of its own, whatever
    // the main thread is doing: an orderly quit that hangs does not keep a logout waiting.
    static void endProcessAfter(std::chrono::milliseconds limit, int exitCode);

    // The name of a signal for the log ("SIGTERM"…).
    static const char* name(int signal);

Q_SIGNALS:
    // A signal came; later ones while the first is handled are told too.
    void received(int signal);

private:
    void readPipe();

    bool m_installed = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tirn
