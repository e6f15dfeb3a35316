#pragma once

#include <QProcess>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace tirn::bench {

// The program the user dictates into, as another program of the desktop: a Tk text field
// (Debian's `wish`) in a process of its own, in front with the keyboard focus, which pastes
// with Ctrl+V from the CLIPBOARD as such programs do. It tells through a pipe each key press
// that reaches the field and each change of its text; a thread of ours stamps them as they
// come, in CLOCK_MONOTONIC milliseconds.
class ForeignTextWindow {
public:
    ForeignTextWindow();
    ~ForeignTextWindow();
    ForeignTextWindow(const ForeignTextWindow&) = delete;
    ForeignTextWindow& operator=(const ForeignTextWindow&) = delete;

    // True once the window is on screen, active and its field has the focus.
    bool show();
    // Empties the field and forgets what it said so far.
    void clear();

    // The first key press (other than a modifier) and the first non-empty text since `clear`.
    std::optional<double> keyAt() const;
    std::optional<double> textAt() const;
    QString text() const;

private:
    void read();
    void tell(const QString& command);

    QString m_folder;
    QProcess m_process;
    int m_fromTarget = -1; // the pipe the field writes to
    int m_toTarget = -1;   // the pipe it takes its commands from
    quint64 m_window = 0;
    std::thread m_reader;
    std::atomic<bool> m_running{false};
    mutable std::mutex m_mutex;
    bool m_ready = false;
    std::optional<double> m_keyAt;
    std::optional<double> m_textAt;
    QString m_text;
};

} // namespace tirn::bench
