/*
 * Appends dated lines to one log file and keeps that file bounded in size and age. `debugLog`
 * stamps the line on the calling thread, then hands it to a serial queue where the append, the
 * size cap and the age prune run in that order. Reading and deleting go through the same queue, so
 * they see every line queued before them. The file's location is worked out once and kept under a
 * mutex, since callers may be on different threads.
 */
#include "base/DebugLog.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/SerialQueue.h"
#include "base/StrictUtf8.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <mutex>

#include <syslog.h>

namespace tirn {

namespace {

constexpr qint64 kPruneIntervalSeconds = 600;
constexpr qint64 kEntryAgeLimitSeconds = 604800;
constexpr qint64 kFirstLineProbeBytes = 512;
constexpr qint64 kSizeLimitBytes = 4000000;
// Half the limit, so that after a cut many lines fit before the next rewrite.
constexpr qint64 kKeptTailBytes = 2000000;

SerialQueue& debugLogQueue()
{
    static SerialQueue queue("com.murmelbrook.logger");
    return queue;
}

struct LogState {
    std::mutex mutex;
    bool located = false;
    QString filePath;    // empty: no container
    QDateTime lastPrune; // touched only on the queue
};

LogState& state()
{
    static LogState s;
    return s;
}

// A failure is remembered as an empty path as well: the folder is not tried again until `reset`.
QString locateFile()
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.located) {
        const QString dir = AppPaths::groupContainerDir();
        s.filePath = AppPaths::ensureDir(dir) ? dir + QStringLiteral("/murmelbrook-debug.log") : QString();
        s.located = true;
    }
    return s.filePath;
}

// The old log stays in place unless the new content was written in full, because `commit` refuses
// to replace it after a write error.
void writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(bytes);
    out.commit();
}

void capDebugLogSize(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const qint64 size = f.size();
    if (size <= kSizeLimitBytes)
        return;
    if (!f.seek(size - kKeptTailBytes))
        return;
    QByteArray tail = f.read(kKeptTailBytes);
    f.close();
    if (tail.isEmpty())
        return;
    // The tail starts at an arbitrary byte, perhaps inside a line or a character. Dropping
    // everything through the first line feed makes the file begin with a whole line: a file of
    // 4000001 bytes keeps its last 2000000, less that partial line.
    const qsizetype lf = tail.indexOf('\n');
    if (lf >= 0)
        tail.remove(0, lf + 1);
    writeWhole(path, tail);
}

std::optional<QDateTime> firstLineDate(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = f.read(kFirstLineProbeBytes);
    // The probe may end inside a multi-byte character; only the first line matters.
    const qsizetype lf = head.indexOf('\n');
    const auto text = strict_utf8::decode(lf >= 0 ? head.left(lf) : head);
    if (!text)
        return std::nullopt;
    return debugLogLineDate(*text);
}

void pruneDebugLog(const QString& path)
{
    LogState& s = state();
    const QDateTime now = Clock::now();
    if (s.lastPrune.isValid() && s.lastPrune.secsTo(now) < kPruneIntervalSeconds)
        return;
    // Set before the work, so a pass that fails or finds nothing also waits the full interval.
    s.lastPrune = now;
    const QDateTime cutoff = now.addSecs(-kEntryAgeLimitSeconds);

    // Lines are appended in time order, so a recent first line means nothing is old enough to
    // drop, and the whole file need not be read. A first line without a readable date leads to the
    // full pass.
    if (const auto first = firstLineDate(path); first && *first >= cutoff)
        return;

    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    f.close();
    const auto text = strict_utf8::decode(bytes);
    if (!text || text->isEmpty())
        return;

    const QStringList pieces = text->split(QLatin1Char('\n'));
    QStringList kept;
    kept.reserve(pieces.size());
    // Lines without a date belong to the entry above them, as in a message of several lines, and
    // are kept or dropped with it. Undated lines at the very top have no such entry and are
    // dropped.
    bool previousKept = false;
    for (const QString& piece : pieces) {
        if (const auto date = debugLogLineDate(piece)) {
            previousKept = *date >= cutoff;
            if (previousKept)
                kept.append(piece);
        } else if (previousKept) {
            kept.append(piece);
        }
    }
    const QByteArray result = kept.join(QLatin1Char('\n')).toUtf8();
    // Each dropped piece takes at least its line feed away, so an equal size means nothing was
    // dropped. The final line feed survives as the empty last piece of the split, kept with the
    // last entry.
    if (result.size() == bytes.size())
        return;
    writeWhole(path, result);
}

void appendDebugLogLine(const QString& path, const QString& line)
{
    // Text that strict UTF-8 cannot encode is not logged, since a single bad sequence would make
    // the later strict decoding reject the whole file.
    const auto encoded = strict_utf8::encode(line);
    if (!encoded)
        return;
    const QByteArray& bytes = *encoded;
    QFile f(path);
    if (f.exists()) {
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write(bytes);
    } else if (f.open(QIODevice::WriteOnly)) {
        f.write(bytes);
    }
    f.close();
    // The cap goes first, so that the prune has less to load.
    capDebugLogSize(path);
    pruneDebugLog(path);
}

} // namespace

QString debugLogTimestamp(const QDateTime& utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> debugLogLineDate(const QString& line)
{
    if (!line.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    // For "[2026-12-15T01:28:43Z]" the bracket closes at index 21, which gives the 20 characters
    // between the two.
    const QString stamp = line.mid(1, close - 1);
    // Never destroyed: the writer thread may still read a line while the process exits.
    static const QRegularExpression& form =
        *new QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:?\\d{2})$"));
    // The shape is checked first because Qt's ISO parsing also takes looser forms, such as a date
    // alone. A bracketed tag like "[FLOW]" fails here, so its line counts as undated. Parsing then
    // rejects impossible values such as month 13.
    if (!form.match(stamp).hasMatch())
        return std::nullopt;
    QDateTime dt = QDateTime::fromString(stamp, Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    return dt.toUTC();
}

QString debugLogFilePath()
{
    return locateFile();
}

void debugLogMadeFirst()
{
    (void)state();
    (void)debugLogQueue();
    (void)debugLogTimestamp(Clock::now());
}

void debugLog(const QString& message, const QString& tag)
{
    const QString path = locateFile();
    // Without a file the entry goes to the system log. The message is passed as an argument, not
    // as the format, so percent signs in it stay plain text.
    if (path.isEmpty()) {
        const QByteArray t = tag.toUtf8();
        const QByteArray m = message.toUtf8();
        ::syslog(LOG_ERR, "[%s] %s", t.constData(), m.constData());
        return;
    }
    QString line = QLatin1Char('[') + debugLogTimestamp(Clock::now()) + QStringLiteral("] [") + tag
        + QStringLiteral("] ") + message + QLatin1Char('\n');
    // The path is captured by value: a later `reset` does not redirect lines already queued.
    debugLogQueue().async([path, line = std::move(line)] { appendDebugLogLine(path, line); });
}

QString readDebugLog()
{
    const QString path = locateFile();
    if (path.isEmpty())
        return {};
    QString result;
    debugLogQueue().sync([&] {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return;
        // A log that is not valid UTF-8 reads as empty rather than as damaged text.
        result = strict_utf8::decode(f.readAll()).value_or(QString());
    });
    return result;
}

void deleteDebugLog()
{
    const QString path = locateFile();
    if (path.isEmpty())
        return;
    debugLogQueue().sync([&] { QFile::remove(path); });
}

namespace debuglog_testing {
void reset()
{
    // Cleared on the queue, where pruning uses it without the mutex; this also lets pending lines
    // finish first.
    debugLogQueue().sync([] { state().lastPrune = QDateTime(); });
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.located = false;
    s.filePath.clear();
}
void flush()
{
    // An empty task is enough: the serial queue reaches it only after the work queued before it.
    debugLogQueue().sync([] {});
}
} // namespace debuglog_testing

} // namespace tirn
