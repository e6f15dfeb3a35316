/*
 * Exercises the debug log through its real file: entries are written with debugLog, then the bytes
 * on disk are compared with what the format, the seven-day pruning and the size cap call for. The
 * fixture gives each of its tests a reset logger, no log file and, where dates matter, a clock set
 * by hand. Old content is planted directly in the file, and the next debugLog call is what
 * triggers the pruning. Reading the raw file needs a flush first, which fileBytes does. The last
 * two tests stand outside the fixture and cover date parsing and a data folder that cannot be
 * created.
 */
#include "base/DebugLog.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tirn;

namespace {

// The trailing Z makes Qt read the text as UTC, so expected stamps do not depend on the machine's
// time zone.
QDateTime at(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        debuglog_testing::reset();
        QFile::remove(debugLogFilePath());
    }
    // The override installed by setNow captures this fixture, so it has to go before the fixture
    // is destroyed or the clock would read a dead object.
    void TearDown() override { Clock::clearOverride(); }

    void setNow(const QDateTime& t)
    {
        m_now = t;
        // The lambda reads m_now at each call rather than holding a copy of the time.
        Clock::setOverride([this] { return m_now; });
    }
    static void writeFile(const QByteArray& content)
    {
        // WriteOnly truncates, so the content replaces the whole log. The file is closed when f
        // goes out of scope, which puts the bytes on disk before the helper returns.
        QFile f(debugLogFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    static QByteArray fileBytes()
    {
        // Entries may still be on their way to the file, so they are flushed before it is opened.
        // A missing file reads as empty, which is how the tests see that nothing was written.
        debuglog_testing::flush();
        QFile f(debugLogFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replacing the log with a newly written file changes its inode, whereas appending to it does
    // not.
    static ino_t inode()
    {
        struct stat st {};
        ::stat(QFile::encodeName(debugLogFilePath()).constData(), &st);
        return st.st_ino;
    }
    QDateTime m_now;
};

TEST_F(DebugLogTest, EntryLineFormatAndImmediateRead)
{
    setNow(at("2026-12-15T01:28:43Z"));
    debugLog(QStringLiteral("APP test: bonjour"), QStringLiteral("FLOW"));
    // No flush comes before this read: readDebugLog itself must already see the entry just logged.
    EXPECT_EQ(readDebugLog(), QStringLiteral("[2026-12-15T01:28:43Z] [FLOW] APP test: bonjour\n"));
    EXPECT_TRUE(debugLogFilePath().startsWith(AppPaths::groupContainerDir()));
    EXPECT_TRUE(debugLogFilePath().endsWith(QStringLiteral("/murmelbrook-debug.log")));
    deleteDebugLog();
    EXPECT_FALSE(QFile::exists(debugLogFilePath()));
    EXPECT_TRUE(readDebugLog().isEmpty());
}

// Eight threads write 600 entries each, and every fifth entry carries two continuation lines, so
// the file should hold 4800 entry lines and 1920 continuations. The clock is not overridden here,
// so the pattern accepts any stamp of 20 characters.
TEST_F(DebugLogTest, ConcurrentWritersNeverSplitOrLoseEntries)
{
    constexpr int threads = 8;
    constexpr int perThread = 600;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) {
                QString msg = QStringLiteral("T%1 E%2").arg(t).arg(i);
                if (i % 5 == 0)
                    msg += QStringLiteral("\ncont T%1 E%2 a\ncont T%1 E%2 b").arg(t).arg(i);
                debugLog(msg, QStringLiteral("FLOW"));
            }
        });
    }
    for (auto& w : workers)
        w.join();
    const QString text = readDebugLog();
    // The final line feed is cut off before splitting, as it would otherwise yield an empty last
    // line.
    ASSERT_TRUE(text.endsWith(QLatin1Char('\n')));
    const QStringList lines = text.left(text.size() - 1).split(QLatin1Char('\n'));
    static const QRegularExpression entry(QStringLiteral("^\\[[0-9T:Z-]{20}\\] \\[FLOW\\] T(\\d) E(\\d+)$"));
    static const QRegularExpression cont(QStringLiteral("^cont T(\\d) E(\\d+) ([ab])$"));
    QSet<QString> seen;
    QString current;
    // Holds the exact line that must come next, or nothing between entries. After "T3 E10" it is
    // "cont T3 E10 a", then the same ending in b, then empty again. An entry from another thread
    // arriving in between fails the test.
    QString expectedNext;
    for (const QString& line : lines) {
        const auto e = entry.match(line);
        if (e.hasMatch()) {
            ASSERT_TRUE(expectedNext.isEmpty()) << "continuation missing before " << line.toStdString();
            current = e.captured(1) + QLatin1Char(' ') + e.captured(2);
            seen.insert(current);
            if (e.captured(2).toInt() % 5 == 0)
                expectedNext = QStringLiteral("cont T%1 E%2 a").arg(e.captured(1), e.captured(2));
            continue;
        }
        ASSERT_EQ(line, expectedNext) << "malformed or misplaced line";
        expectedNext = line.endsWith(QLatin1Char('a')) ? line.left(line.size() - 1) + QLatin1Char('b') : QString();
    }
    EXPECT_TRUE(expectedNext.isEmpty());
    // The set is keyed by thread and index, so reaching 4800 means that no entry is missing.
    EXPECT_EQ(seen.size(), threads * perThread);
}

// With the clock at noon on the 15th the limit is noon on the 8th, and it is inclusive: one second
// earlier is dropped. A continuation has no date of its own and shares the fate of the dated line
// above it.
TEST_F(DebugLogTest, PruneKeepsExactlySevenDaysWithContinuations)
{
    writeFile("[2026-12-08T11:59:59Z] [FLOW] too old\nold continuation\n"
              "[2026-12-08T12:00:00Z] [FLOW] exactly seven days\nkept continuation\n");
    setNow(at("2026-12-15T12:00:00Z"));
    debugLog(QStringLiteral("new"), QStringLiteral("FLOW"));
    EXPECT_EQ(fileBytes(),
              QByteArray("[2026-12-08T12:00:00Z] [FLOW] exactly seven days\nkept continuation\n"
                         "[2026-12-15T12:00:00Z] [FLOW] new\n"));
}

TEST_F(DebugLogTest, PruneRunsAtMostEvery600Seconds)
{
    setNow(at("2026-12-15T12:00:00Z"));
    debugLog(QStringLiteral("first"), QStringLiteral("FLOW"));
    // fileBytes flushes, so the first entry is on disk before the file is replaced with an old
    // line in front of it.
    const QByteArray afterFirst = fileBytes();
    writeFile("[2026-12-01T00:00:00Z] [FLOW] ancient\n" + afterFirst);

    setNow(at("2026-12-15T12:00:10Z"));
    debugLog(QStringLiteral("second"), QStringLiteral("FLOW"));
    EXPECT_TRUE(fileBytes().startsWith("[2026-12-01T00:00:00Z] [FLOW] ancient\n")) << "pruned again after 10 s";

    // Exactly 600 seconds after the first entry, which is already enough for the next pruning.
    setNow(at("2026-12-15T12:10:00Z"));
    debugLog(QStringLiteral("third"), QStringLiteral("FLOW"));
    EXPECT_FALSE(fileBytes().contains("ancient"));
}

TEST_F(DebugLogTest, PruneThatDropsNothingDoesNotRewrite)
{
    setNow(at("2026-12-15T12:00:00Z"));
    // A first line without a date forces the full pass; nothing is old enough to drop
    // except that leading line, so use a dated first line instead and an undated middle.
    writeFile("[2026-12-15T11:00:00Z] [FLOW] recent\nmore\n");
    const ino_t before = inode();
    debugLog(QStringLiteral("x"), QStringLiteral("FLOW"));
    // The write, and any rewrite it causes, must be over before the inode is compared.
    debuglog_testing::flush();
    EXPECT_EQ(inode(), before);
}

// Undated lines at the top have no dated line above them to belong to, so they go even though
// their age is unknown.
TEST_F(DebugLogTest, LeadingUndatedLinesAreDroppedByTheFullPass)
{
    setNow(at("2026-12-15T12:00:00Z"));
    writeFile("tail of a cut entry\nanother\n[2026-12-15T11:00:00Z] [FLOW] recent\n");
    debugLog(QStringLiteral("x"), QStringLiteral("FLOW"));
    EXPECT_EQ(fileBytes(), QByteArray("[2026-12-15T11:00:00Z] [FLOW] recent\n[2026-12-15T12:00:00Z] [FLOW] x\n"));
}

TEST_F(DebugLogTest, SizeCapKeepsTheTailAfterTheFirstLineFeed)
{
    setNow(at("2026-12-15T12:00:00Z"));
    const QByteArray newLine = "[2026-12-15T12:00:00Z] [FLOW] x\n";
    const QByteArray filler = "[2026-12-15T11:00:00Z] [FLOW] 0123456789012345678901234567890123456789\n";
    // The totals count the new entry too: 4000000 bytes is still within the cap and 4000001 is the
    // first size beyond it.
    for (qint64 total : {qint64(4000000), qint64(4000001)}) {
        // Both rounds log at the same instant, so without a reset the 600-second interval could
        // keep the second one from pruning.
        debuglog_testing::reset();
        QByteArray content;
        const qint64 prefix = total - newLine.size();
        while (content.size() + filler.size() <= prefix)
            content += filler;
        // Filler lines are 71 bytes, so for 4000000 they leave 41 bytes to fill: 40 letters and a
        // line feed. This brings the content to the exact size, and its first line has no date.
        content.prepend(QByteArray(prefix - content.size() - 1, 'p') + '\n');
        ASSERT_EQ(content.size(), prefix);
        writeFile(content);
        debugLog(QStringLiteral("x"), QStringLiteral("FLOW"));
        const QByteArray whole = content + newLine;
        const QByteArray result = fileBytes();
        if (total == 4000000) {
            EXPECT_EQ(result, whole.mid(whole.indexOf('\n') + 1)) << "only the full pass's leading-line drop applies";
        } else {
            // The last 2000000 bytes begin inside a filler line, so its remaining 40 bytes are
            // removed and 1999960 stay, starting on a whole entry.
            QByteArray tail = whole.right(2000000);
            tail.remove(0, tail.indexOf('\n') + 1);
            EXPECT_EQ(result, tail);
        }
    }
}

TEST_F(DebugLogTest, EntryWithoutAnExactUtf8FormIsDropped)
{
    setNow(at("2026-12-15T01:28:43Z"));
    const QChar high(char16_t(0xD83D));
    const QChar low(char16_t(0xDE00));
    struct Case {
        const char* name;
        QString message;
        QString tag;
        bool written;
    };
    // A lone or reversed surrogate cannot be encoded in UTF-8, and the whole entry is dropped
    // rather than written with a substitute character. The tag is held to the same rule as the
    // message.
    const Case cases[] = {
        {"lone high surrogate", QStringLiteral("APP a ") + high + QStringLiteral(" b"), QStringLiteral("FLOW"), false},
        {"lone low surrogate at the end", QStringLiteral("APP a ") + low, QStringLiteral("FLOW"), false},
        {"pair in the wrong order", QString(low) + high, QStringLiteral("FLOW"), false},
        {"lone surrogate in the tag", QStringLiteral("APP a"), QString(high), false},
        {"surrogate pair", QStringLiteral("APP rire ") + high + low, QStringLiteral("FLOW"), true},
        {"accents and a line feed", QStringLiteral("APP déjà vu →\nsuite"), QStringLiteral("NOTE"), true},
    };
    for (const Case& c : cases) {
        // Each case starts with no file, so empty bytes can only mean that this entry was dropped.
        deleteDebugLog();
        debugLog(c.message, c.tag);
        const QByteArray bytes = fileBytes();
        if (!c.written) {
            EXPECT_TRUE(bytes.isEmpty()) << c.name;
            continue;
        }
        const QString expected =
            QStringLiteral("[2026-12-15T01:28:43Z] [") + c.tag + QStringLiteral("] ") + c.message + QLatin1Char('\n');
        EXPECT_EQ(bytes, expected.toUtf8()) << c.name;
    }
    // A dropped entry leaves the ones around it alone.
    deleteDebugLog();
    debugLog(QStringLiteral("avant"), QStringLiteral("FLOW"));
    debugLog(QString(high), QStringLiteral("FLOW"));
    debugLog(QStringLiteral("après"), QStringLiteral("FLOW"));
    EXPECT_EQ(readDebugLog(),
              QStringLiteral("[2026-12-15T01:28:43Z] [FLOW] avant\n[2026-12-15T01:28:43Z] [FLOW] après\n"));
}

TEST(DebugLogLineDate, ParsesOnlyBracketedTimestamps)
{
    EXPECT_EQ(debugLogLineDate(QStringLiteral("[2026-12-15T01:28:43Z] [FLOW] x")),
              QDateTime(QDate(2026, 12, 15), QTime(1, 28, 43), Qt::UTC));
    // Each text lacks one part: an opening bracket, a closing bracket, a real date or a time of
    // day.
    for (const char* bad : {"", "2026-12-15T01:28:43Z x", "[2026-12-15T01:28:43Z", "[yesterday] x", "[2026-12-15] x"})
        EXPECT_FALSE(debugLogLineDate(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(DebugLogFallback, WithoutContainerNothingIsWritten)
{
    // A file where the data folder should be: the container cannot be made.
    const QString blocker = test::TestEnvironment::root() + QStringLiteral("/not-a-dir");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    qputenv("XDG_DATA_HOME", blocker.toLocal8Bit());
    // Comes after the variable is changed, so that the logger starts over with the unusable
    // folder.
    debuglog_testing::reset();
    EXPECT_TRUE(debugLogFilePath().isEmpty());
    debugLog(QStringLiteral("to syslog"), QStringLiteral("FLOW"));
    EXPECT_TRUE(readDebugLog().isEmpty());
    deleteDebugLog();
}

} // namespace
