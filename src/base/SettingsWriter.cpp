#include "base/SettingsWriter.h"

#include "base/RunEnd.h"
#include "base/SettingsFile.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>

namespace tirn {

namespace {

// Set once the writer's static destruction has begun; constant-initialised, so it may be read at
// any point of the process's end.
std::atomic<bool> s_closing{false};

std::mutex& hookMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

SettingsWriter::SettingsWriter() : m_queue("tirn.settings")
{
}

SettingsWriter::~SettingsWriter()
{
    // The queue's destruction runs what it holds: the last changes reach the disk.
    s_closing = true;
}

SettingsWriter& SettingsWriter::instance()
{
    static SettingsWriter writer;
    return writer;
}

bool SettingsWriter::schedule(std::shared_ptr<SettingsFile> file)
{
    if (s_closing)
        return false;
    SettingsWriter& writer = instance();
    writer.waitOnApplicationEnd();
    writer.m_queue.async([file = std::move(file)] { file->write(!s_closing); });
    return true;
}

bool SettingsWriter::retryLater(std::shared_ptr<SettingsFile> file, std::chrono::milliseconds delay)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (s_closing || !app)
        return false;
    // The timer starts on the main thread, whose loop the writer's thread does not have.
    QMetaObject::invokeMethod(
        app,
        [app, file = std::move(file), delay] {
            QTimer::singleShot(delay, app, [file] {
                if (!s_closing)
                    file->retry();
            });
        },
        Qt::QueuedConnection);
    return true;
}

void SettingsWriter::waitOnApplicationEnd()
{
    std::lock_guard lock(hookMutex());
    QCoreApplication* app = QCoreApplication::instance();
    if (m_hooked || !app)
        return;
    m_hooked = true;
    QObject::connect(
        app, &QCoreApplication::aboutToQuit, app,
        [] {
            const auto until = RunEnd::begun() ? RunEnd::deadline() : std::chrono::steady_clock::now() + RunEnd::limit;
            SettingsFile::synchronizeAll(until);
        },
        Qt::DirectConnection);
}

} // namespace tirn
