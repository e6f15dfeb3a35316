// A setting changed on the main thread while the disk is busy: another writer fills a few hundred
// megabytes beside the settings, each chunk flushed to disk, and the main thread sets a value
// every 20 ms, as a click in the settings does. Each set and the read after it are timed; the
// longest is what the window waited. Run it again under `taskset -c 0` for one core.
#include "base/AppPaths.h"
#include "base/SettingsSuite.h"
#include "support/BenchStats.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tirn {

namespace {

// Writes `megabytes` in chunks of 4 MB, each one flushed to disk, again and again until told to
// stop; the file is removed at the end.
class BusyDisk {
public:
    BusyDisk(const QString& path, int megabytes) : m_path(QFile::encodeName(path))
    {
        m_thread = std::thread([this, megabytes] {
            const QByteArray chunk(4 << 20, 'x');
            while (!m_stop) {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd < 0)
                    return;
                for (int written = 0; written < megabytes && !m_stop; written += 4) {
                    if (::write(fd, chunk.constData(), size_t(chunk.size())) != chunk.size())
                        break;
                    ::fsync(fd);
                }
                ::close(fd);
            }
        });
    }
    ~BusyDisk()
    {
        m_stop = true;
        m_thread.join();
        ::unlink(m_path.constData());
    }

private:
    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

double millisecondsOf(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

TEST(SettingsWriteBench, MainThreadWaitForASettingWhileTheDiskIsBusy)
{
    AppPaths::ensureDir(AppPaths::appSupportDir());
    const SettingsSuite settings = SettingsSuite::standard();
    settings.setInteger(QStringLiteral("bench.counter"), 0);
    settings.synchronize();

    bench::Samples quietSets, busySets, busyReads;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer clock;
        clock.start();
        settings.setInteger(QStringLiteral("bench.counter"), i + 1);
        quietSets.add(millisecondsOf(clock));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    settings.synchronize();

    {
        BusyDisk disk(AppPaths::appSupportDir() + QStringLiteral("/busy.bin"), 400);
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the disk's queue fills up
        const int runs = bench::runCount(200);
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer clock;
            clock.start();
            settings.setInteger(QStringLiteral("bench.counter"), 1000 + i);
            busySets.add(millisecondsOf(clock));
            clock.restart();
            const auto read = settings.integer(QStringLiteral("bench.counter"));
            busyReads.add(millisecondsOf(clock));
            EXPECT_EQ(read, 1000 + i);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_TRUE(settings.synchronize());

    bench::report(QStringLiteral("settings.set.quietDisk"), quietSets);
    bench::report(QStringLiteral("settings.set.busyDisk"), busySets);
    bench::report(QStringLiteral("settings.read.busyDisk"), busyReads);
    bench::noteStall(QStringLiteral("settings.longestMainThreadWait.busyDisk"),
                     std::max(busySets.max(), busyReads.max()));
}

} // namespace tirn
