// Typing into notes the way the journal of the user's writes takes it. In the process, into a
// note of 1 MB through the note editor for a minute while another writer holds the store's file:
// the process's resident memory at the start, at its peak and once the file is free and holds
// every key (the goal: within 100 MB of the start throughout). And the real program (`tirn`) on
// the session's X server, typed into through XTEST, with its processor shared with two busy
// processes: forty keys at a pace of 0.06, 0.3, 0.7 and 2.5 s into a note of 2 KB and one of
// 1 MB, the run's first key included, each timed from the moment the server had it down to the
// moment it was on the disk (the last write into the journal's or the store's files before a
// look from the outside found it in a copy of the journal's file, or in the store's file, which
// takes a key only once the journal's holds it; else the end of that look, whose time is printed
// beside), and what the program's threads wrote for the forty keys: the journal's, the store's
// and the whole process's (the goals: 100 ms at p90, under 1 MiB into the journal's file).
#include "model/Note.h"
#include "model/journal/UserWriteFile.h"
#include "model/journal/UserWriteJournal.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/BusyLoops.h"
#include "support/DiskWrites.h"
#include "support/FileChangeClock.h"
#include "support/JournalCopies.h"
#include "support/ProbeLaunch.h"
#include "support/ResidentPeakSampler.h"
#include "support/SampleDictations.h"
#include "support/StoreWriteLock.h"
#include "support/TestEnvironment.h"
#include "support/ThreadWrites.h"
#include "support/WindowShownWatch.h"
#include "support/XTestTap.h"
#include "ui/notes/NoteEditor.h"
#include "ui/notes/NotesView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextCursor>

#include <cstdio>
#include <optional>

#include <gtest/gtest.h>

namespace tirn {

namespace {

void typeKey(QPlainTextEdit* edit, QChar key)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(key));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString(key));
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
}

// How long the typing lasts: a minute, or $TIRN_BENCH_SECONDS.
int typingSeconds()
{
    const int seconds = qEnvironmentVariableIntValue("TIRN_BENCH_SECONDS");
    return seconds > 0 ? seconds : 60;
}

// A note of a megabyte in a fresh store, its writes through the journal, open in the notes page
// with the caret at `caret` of its text.
class JournalTypingBench : public ::testing::Test {
protected:
    void open(double caret)
    {
        using namespace std::chrono_literals;
        container = bench::freshLegacyContainer();
        ASSERT_TRUE(container);
        note = std::make_shared<Note>(QStringLiteral("Longue note"), bench::sampleNoteText(1'000'000), false);
        initial = note->content.size();
        container->mainContext().insert(note);
        ASSERT_TRUE(container->mainContext().save());
        container->keepUserWrites();
        page = std::make_unique<NotesView>(&container->mainContext());
        page->resize(1080, 700);
        page->show();
        page->select(note->id);
        ASSERT_NE(page->editor(), nullptr);
        edit = page->editor()->textView()->textEdit();
        edit->setFocus();
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(int(double(edit->document()->characterCount() - 1) * caret));
        edit->setTextCursor(cursor);
        test::spinFor(1s);
    }

    std::shared_ptr<ModelContainer> container;
    std::shared_ptr<Note> note;
    qsizetype initial = 0;
    std::unique_ptr<NotesView> page;
    QPlainTextEdit* edit = nullptr;
};

} // namespace

TEST_F(JournalTypingBench, AMinuteOfKeysIntoAMegabyteNoteWhileTheStoreIsHeld)
{
    using namespace std::chrono_literals;
    open(1.0);
    if (HasFatalFailure())
        return;

    test::StoreWriteLock lock(ModelStore::legacyStorePath());
    ASSERT_TRUE(lock.take());
    const double start = bench::residentMiB();
    bench::ResidentPeakSampler peak;
    QElapsedTimer clock;
    clock.start();
    int keys = 0;
    // A quick typist: a key every 80 ms.
    while (clock.elapsed() < typingSeconds() * 1000) {
        typeKey(edit, QChar(u'a' + keys % 26));
        ++keys;
        test::spinFor(80ms);
    }
    const double typed = bench::residentMiB();
    EXPECT_GT(container->userWrites()->state().waiting, 0) << "the store was held throughout";
    lock.release();
    clock.restart();
    ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->settled(); }, 120s));
    const double settledIn = double(clock.elapsed());
    test::spinFor(2s);
    const double highest = peak.stop();
    const double after = bench::residentMiB();

    bench::note(QStringLiteral("journalTyping.keys"), keys, QStringLiteral("keys"));
    bench::note(QStringLiteral("journalTyping.rss.start"), start, QStringLiteral("MiB"));
    bench::note(QStringLiteral("journalTyping.rss.afterTyping"), typed, QStringLiteral("MiB"));
    bench::note(QStringLiteral("journalTyping.rss.peak"), highest, QStringLiteral("MiB"));
    bench::note(QStringLiteral("journalTyping.rss.settled"), after, QStringLiteral("MiB"));
    bench::note(QStringLiteral("journalTyping.writtenAfterTheHold"), settledIn, QStringLiteral("ms"));
    EXPECT_LT(highest - start, 100.0) << "within 100 MB of the start";
    EXPECT_EQ(note->content.size(), initial + keys);
}

namespace {

struct Typing {
    const char* name;
    qsizetype size; // of the note, in characters
    int paceMs;     // between two keys
};

const Typing typings[] = {
    {"short60ms", 2'000, 60},      {"short300ms", 2'000, 300},      {"short700ms", 2'000, 700},
    {"short2500ms", 2'000, 2500},  {"long60ms", 1'000'000, 60},     {"long300ms", 1'000'000, 300},
    {"long700ms", 1'000'000, 700}, {"long2500ms", 1'000'000, 2500},
};

const QString probe = QStringLiteral(TIRN_STARTUP_PROBE);

// xdotool on the session's X server; its standard output, or nothing when it failed.
std::optional<QString> xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

double mebibytes(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

} // namespace

class JournalKeysBench : public ::testing::TestWithParam<Typing> {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X server in this session";
    }
};

TEST_P(JournalKeysBench, FortyKeysIntoTheRealProgramTheFirstIncluded)
{
    using namespace std::chrono_literals;
    const Typing& t = GetParam();
    const QString root = test::TestEnvironment::root() + QStringLiteral("/keys-") + QLatin1String(t.name);
    QProcessEnvironment environment = bench::launchEnvironment(root, QStringLiteral("xcb"));
    QProcessEnvironment offscreen = environment;
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const std::optional<QString> stored =
        bench::runToEnd(probe, {QStringLiteral("note"), QString::number(t.size)}, offscreen);
    ASSERT_TRUE(stored && stored->contains(QStringLiteral("tirn-store "))) << "the probe stored the note";
    const QString storeFile =
        stored->mid(stored->indexOf(QStringLiteral("tirn-store ")) + 11).section(u'\n', 0, 0).trimmed();
    const qsizetype initial = bench::sampleNoteText(t.size).size();

    // The program on one processor, which two other busy programs share.
    const int cpu = bench::lastAllowedProcessor();
    std::optional<bench::BusyLoops> loops;
    loops.emplace(2, cpu);
    ASSERT_EQ(loops->running(), 2);
    QProcess program;
    // $TIRN_BENCH_APP runs another build of the program, to compare two builds.
    const QString other = qEnvironmentVariable("TIRN_BENCH_APP");
    program.setProgram(other.isEmpty() ? QStringLiteral(TIRN_APP_BINARY) : other);
    program.setProcessEnvironment(environment);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(root + QStringLiteral("/stderr.log"));
    bench::runOnProcessor(program, cpu);
    {
        bench::WindowShownWatch watch;
        program.start();
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(watch.waitForWindowOf(program.processId(), 60s, [&] {
            QCoreApplication::processEvents();
            return program.state() == QProcess::Running;
        }));
    }
    test::spinFor(3s);
    const qint64 pid = program.processId();
    const std::optional<QString> found =
        xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--pid"), QString::number(pid)});
    ASSERT_TRUE(found && !found->isEmpty());
    const QString window = found->section(u'\n', 0, 0);
    // The notes page, its note opened, the caret in its text.
    ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+3")}));
    test::spinFor(800ms);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("258"),
                         QStringLiteral("77"), QStringLiteral("click"), QStringLiteral("1")}));
    test::spinFor(1s);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("760"),
                         QStringLiteral("300"), QStringLiteral("click"), QStringLiteral("1")}));
    test::spinFor(3s);

    bench::XTestTap keys;
    ASSERT_TRUE(keys.connected());
    bench::FileChangeClock writes({UserWriteFile::folder(storeFile), QFileInfo(storeFile).absolutePath()});
    ASSERT_TRUE(writes.watching());
    // The store's file read by a connection of the benchmark's own, kept open.
    auto reader =
        ModelContainer::openReader({StoreConfiguration{QStringLiteral("notes"), storeFile, {&Note::recordType()}, {}}});
    ASSERT_TRUE(reader);
    const auto storedLength = [&] {
        const auto notes = (*reader)->mainContext().fetchOrNone<Note>();
        return notes.size() == 1 ? notes.front()->content.size() : qsizetype(0);
    };
    const auto journalBefore = test::threadWrites(QStringLiteral("user-writes"), pid);
    const auto storeBefore = test::threadWrites(QStringLiteral("user-writes-db"), pid);
    const qint64 processBefore = test::bytesSentToTheDisk(pid);
    constexpr int count = 40;
    bench::Samples onTheDisk, polls;
    double first = 0; // the run's first key, counted with the others and told apart
    for (int k = 0; k < count; ++k) {
        const auto typed = keys.tap(QString(QChar(u'a' + k % 26)));
        ASSERT_TRUE(typed);
        const qsizetype expected = initial + k + 1;
        std::optional<double> arrived;
        while (!arrived && bench::WindowShownWatch::monotonicMs() - typed->pressed < 10000) {
            const double from = bench::WindowShownWatch::monotonicMs();
            const std::optional<QString> journaled = test::journaledNoteText(storeFile);
            const bool there = (journaled && journaled->size() >= expected) || storedLength() >= expected;
            const double to = bench::WindowShownWatch::monotonicMs();
            polls.add(to - from);
            // It was written by the end of the look, and by the last write seen before it.
            if (there)
                arrived = writes.latestWriteBetween(typed->pressed, to).value_or(to);
            else
                QCoreApplication::processEvents();
        }
        ASSERT_TRUE(arrived) << "key " << k << " never reached the disk; is the note's editor focused?";
        onTheDisk.add(*arrived - typed->pressed);
        if (k == 0)
            first = *arrived - typed->pressed;
        test::spinFor(std::chrono::milliseconds(
            std::max<qint64>(0, qint64(typed->pressed + t.paceMs - bench::WindowShownWatch::monotonicMs()))));
    }
    // The store's file takes the keys once the typing pauses; the journal's lets them go.
    EXPECT_TRUE(test::spinUntil([&] { return storedLength() == initial + count; }, 30s));
    test::spinFor(3s);
    const qint64 journal = test::writtenBetween(journalBefore, test::threadWrites(QStringLiteral("user-writes"), pid));
    const qint64 store = test::writtenBetween(storeBefore, test::threadWrites(QStringLiteral("user-writes-db"), pid));
    const qint64 process = test::bytesSentToTheDisk(pid) - processBefore;
    program.terminate();
    if (!program.waitForFinished(15000))
        program.kill();
    loops.reset();

    const QString name = QStringLiteral("journalKeys.") + QLatin1String(t.name);
    bench::report(name + QStringLiteral(".keyToTheDisk"), onTheDisk);
    bench::note(name + QStringLiteral(".firstKeyToTheDisk"), first, QStringLiteral("ms"));
    bench::report(name + QStringLiteral(".pollOfTheFiles"), polls);
    bench::note(name + QStringLiteral(".bytes.journal"), mebibytes(journal), QStringLiteral("MiB"));
    bench::note(name + QStringLiteral(".bytes.store"), mebibytes(store), QStringLiteral("MiB"));
    bench::note(name + QStringLiteral(".bytes.process"), mebibytes(process), QStringLiteral("MiB"));
    std::printf("%-52s goal p90 < 100 ms, journal < 1 MiB: %s\n", qPrintable(name),
                onTheDisk.p90() < 100.0 && journal < 1024 * 1024 ? "within" : "over");
    EXPECT_LT(onTheDisk.p90(), 100.0);
    EXPECT_LT(journal, 1024 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Notes, JournalKeysBench, ::testing::ValuesIn(typings),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace tirn
