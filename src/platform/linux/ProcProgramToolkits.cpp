#include "platform/linux/ProcProgramToolkits.h"

#include "base/WorkerPool.h"

#include <QByteArrayView>
#include <QFile>
#include <QtConcurrent>

#include <array>
#include <mutex>

namespace tirn {

namespace {

// The start of the file names of the libraries that make a program follow the clipboard's
// owner. Browsers and Electron's programs map GTK's too.
constexpr std::array<QByteArrayView, 8> followingToolkits = {
    "libgtk-x11-2.0.so", "libgtk-3.so",  "libgtk-4.so",    "libQtGui.so",
    "libQt5Gui.so",      "libQt6Gui.so", "libawt_xawt.so", "libecore_x.so",
};

// A file of /proc/<pid>/, at most `limit` bytes of it; nothing when it cannot be read whole.
std::optional<QByteArray> readProcessFile(qint64 process, const char* name, qint64 limit)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(process).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes;
    while (bytes.size() <= limit) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty())
            return file.error() == QFileDevice::NoError ? std::optional<QByteArray>(bytes) : std::nullopt;
        bytes += chunk;
    }
    return std::nullopt;
}

std::optional<quint64> startTimeOf(qint64 process)
{
    const std::optional<QByteArray> stat = readProcessFile(process, "stat", 4096);
    return stat ? ProcProgramToolkits::startTimeFromStat(*stat) : std::nullopt;
}

// What the workers found, by process and its start time; only they use it.
struct Found {
    std::mutex mutex;
    QHash<QPair<qint64, quint64>, bool> follows;
};

Found& found()
{
    static Found* kept = new Found; // a look may still run at exit
    return *kept;
}

QThreadPool& looksPool()
{
    static QThreadPool& pool = newOwnPool(QStringLiteral("tirn-program-toolkits"), 1);
    return pool;
}

} // namespace

std::optional<bool> ProcProgramToolkits::followsFromMaps(const std::optional<QByteArray>& maps)
{
    if (!maps)
        return std::nullopt;
    const QByteArrayView all(*maps);
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0)
            end = all.size();
        // The path comes last, after the address, the permissions, the offset, the device and the
        // inode; a library replaced on disk since ends with " (deleted)".
        const QByteArrayView line = all.sliced(start, end - start);
        start = end + 1;
        const qsizetype slash = line.lastIndexOf('/');
        if (slash < 0)
            continue;
        const QByteArrayView file = line.sliced(slash + 1);
        for (const QByteArrayView toolkit : followingToolkits)
            if (file.startsWith(toolkit))
                return true;
    }
    return false;
}

std::optional<quint64> ProcProgramToolkits::startTimeFromStat(const QByteArray& stat)
{
    // The command's name, in parentheses, may hold anything: the fields count from its end. The
    // start time is the 22nd field, the 20th after the name.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.sliced(nameEnd + 1).simplified().split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields.at(19).toULongLong(&ok);
    return ok ? std::optional<quint64>(start) : std::nullopt;
}

std::optional<bool> ProcProgramToolkits::look(qint64 process)
{
    if (process <= 0)
        return std::nullopt;
    const std::optional<quint64> start = startTimeOf(process);
    if (!start)
        return std::nullopt;
    const QPair<qint64, quint64> key{process, *start};
    {
        std::lock_guard lock(found().mutex);
        if (const auto known = found().follows.constFind(key); known != found().follows.constEnd())
            return *known;
    }
    const std::optional<bool> follows = followsFromMaps(readProcessFile(process, "maps", mapsLimit));
    // The process ended meanwhile, and another may have its id: what was read is nobody's.
    if (!follows || startTimeOf(process) != start)
        return std::nullopt;
    std::lock_guard lock(found().mutex);
    if (found().follows.size() >= keptLooks * 4)
        found().follows.clear();
    found().follows.insert(key, *follows);
    return follows;
}

void ProcProgramToolkits::lookAt(quint64 window, qint64 process)
{
    if (!window || process <= 0)
        return;
    const QPair<quint64, qint64> key{window, process};
    if (const auto known = m_looks.constFind(key); known != m_looks.constEnd()) {
        // Under way, or found: it stands. A process that could not be known is looked at again.
        if (!known->isFinished() || known->result().has_value())
            return;
    }
    if (m_looks.size() >= keptLooks)
        m_looks.removeIf([](const auto& entry) { return entry.value().isFinished(); });
    m_looks.insert(key, QtConcurrent::run(&looksPool(), &ProcProgramToolkits::look, process));
}

std::optional<bool> ProcProgramToolkits::followsClipboardOwner(quint64 window, qint64 process) const
{
    const auto known = m_looks.constFind(QPair<quint64, qint64>{window, process});
    if (known == m_looks.constEnd() || !known->isFinished())
        return std::nullopt;
    return known->result();
}

} // namespace tirn
