/*
 * A thread sleeps on an inotify descriptor and a stop pipe, drains each burst of events and adds
 * one stamp for it to a list, which queries search under the mutex. The destructor writes to the
 * pipe, joins the thread and closes the descriptors last, so that the thread does not poll a
 * closed one.
 */
#include "support/FileChangeClock.h"

#include "support/WindowShownWatch.h"

#include <QFile>

#include <algorithm>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace tirn::bench {

FileChangeClock::FileChangeClock(const QStringList& folders)
{
    // Non-blocking, so that the drain loop in run() ends when the queue is empty instead of
    // waiting there, deaf to the stop pipe.
    m_inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_inotify < 0 || ::pipe(m_stop) != 0)
        return;
    m_watching = true;
    // The call stands before the `&&`, so after one folder fails the others are still added,
    // though watching() stays false.
    for (const QString& folder : folders)
        m_watching = inotify_add_watch(m_inotify, QFile::encodeName(folder).constData(), IN_MODIFY) >= 0 && m_watching;
    m_thread = std::thread([this] { run(); });
}

FileChangeClock::~FileChangeClock()
{
    if (m_stop[1] >= 0)
        (void)::write(m_stop[1], "x", 1);
    if (m_thread.joinable())
        m_thread.join();
    for (const int fd : {m_inotify, m_stop[0], m_stop[1]})
        if (fd >= 0)
            ::close(fd);
}

void FileChangeClock::run()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
            return;
        bool wrote = false;
        for (ssize_t got = 0; (got = ::read(m_inotify, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // A reader's marks in the shared memory file are not writes of the data.
                const QByteArray name = event->len > 0 ? QByteArray(event->name) : QByteArray();
                wrote = wrote || !name.endsWith("-shm");
                // Records vary in length: a 16-byte header with a 16-byte padded name puts the
                // next one 32 bytes on.
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        if (!wrote)
            continue;
        const double at = WindowShownWatch::monotonicMs();
        std::lock_guard lock(m_mutex);
        m_writes.push_back(at);
    }
}

std::optional<double> FileChangeClock::latestWriteBetween(double from, double to) const
{
    std::lock_guard lock(m_mutex);
    std::optional<double> latest;
    for (const double at : m_writes)
        if (at >= from && at <= to)
            latest = std::max(latest.value_or(at), at);
    return latest;
}

} // namespace tirn::bench
