#include "platform/QuitSignals.h"

#include "base/RunEnd.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tirn {

namespace {

constexpr std::array<int, 3> handledSignals{SIGTERM, SIGHUP, SIGINT};

// The pipes' ends: [0] is read, [1] written by the handler. The main thread reads `s_pipe`;
// the countdown's thread reads `s_countdown`, which stays open for the process's life.
int s_pipe[2] = {-1, -1};
int s_countdown[2] = {-1, -1};

extern "C" void onQuitSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request: losing this byte loses nothing.
    [[maybe_unused]] const ssize_t toMain = ::write(s_pipe[1], &number, 1);
    [[maybe_unused]] const ssize_t toCountdown = ::write(s_countdown[1], &number, 1);
    errno = saved;
}

// Waits for the first signal, then ends the process `limit` later with the signal's code.
void countDownFromTheFirstSignal(std::chrono::milliseconds limit)
{
    std::thread([limit] {
        unsigned char number = 0;
        ssize_t count = 0;
        do {
            count = ::read(s_countdown[0], &number, 1);
        } while (count < 0 && errno == EINTR);
        if (count != 1)
            return;
        // The end begins here, at the signal, even when the main thread takes it up late: the
        // passes on workers stop at their next page, and the end's deadline is this countdown's.
        RunEnd::begin();
        std::this_thread::sleep_for(limit);
        ::_exit(128 + int(number));
    }).detach();
}

} // namespace

QuitSignals::QuitSignals(std::chrono::milliseconds limit, QObject* parent) : QObject(parent)
{
    if (s_pipe[0] >= 0)
        return; // one per process
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_pipe) != 0) {
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    // Blocking on the reading end, where the countdown's thread waits.
    if (s_countdown[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_countdown) == 0) {
        ::fcntl(s_countdown[1], F_SETFL, ::fcntl(s_countdown[1], F_GETFL) | O_NONBLOCK);
        countDownFromTheFirstSignal(limit);
    }
    m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readPipe(); });

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handledSignals)
        ::sigaction(signal, &action, nullptr);
    m_installed = true;
}

QuitSignals::~QuitSignals()
{
    if (!m_installed)
        return;
    // From now on the signals end the process at once again, as they did before.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : handledSignals)
        ::sigaction(signal, &action, nullptr);
    m_notifier.reset();
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

void QuitSignals::readPipe()
{
    std::array<unsigned char, 16> numbers{};
    ssize_t count = 0;
    while ((count = ::read(s_pipe[0], numbers.data(), numbers.size())) > 0)
        for (ssize_t i = 0; i < count; ++i)
            Q_EMIT received(int(numbers[size_t(i)]));
}

void QuitSignals::endProcessAfter(std::chrono::milliseconds limit, int exitCode)
{
    std::thread([limit, exitCode] {
        std::this_thread::sleep_for(limit);
        ::_exit(exitCode);
    }).detach();
}

const char* QuitSignals::name(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "signal";
    }
}

} // namespace tirn
