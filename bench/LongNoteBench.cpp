// A note of 1 MB among 100,000 dictations, on the session's real X server: the longest time the
// window is held while the note opens, and while keys typed through the X server go into it
// and are saved (the typing, then the pause after it), with the whole process on every core or
// on one (as a machine with one core runs it).
#include "model/Note.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/SampleDictations.h"
#include "ui/common/MarkdownTextView.h"
#include "ui/notes/NoteEditor.h"
#include "ui/notes/NotesView.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>
#include <sched.h>

namespace tirn {

namespace {

// Every thread of the process, those to come included, on the processors of `cpus`.
void pinProcess(const cpu_set_t& cpus)
{
    const QStringList threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : threads)
        sched_setaffinity(pid_t(thread.toInt()), sizeof(cpus), &cpus);
}

// Runs the event loop for `ms`.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Types `keys` through the X server into whatever has the keyboard, the event loop running.
bool typeThroughX(const QString& keys, int delayMs)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), keys});
    if (!xdotool.waitForStarted())
        return false;
    QEventLoop loop;
    QObject::connect(&xdotool, &QProcess::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return xdotool.exitCode() == 0;
}

struct Cores {
    const char* label;
    bool oneCore;
};

class LongNoteBench : public ::testing::TestWithParam<Cores> {};

} // namespace

TEST_P(LongNoteBench, OpenAndTypeInAOneMegabyteNote)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    std::shared_ptr<ModelContainer> container = bench::freshLegacyContainer();
    ASSERT_TRUE(container);
    ModelContext& context = container->mainContext();
    ASSERT_TRUE(bench::insertSampleDictations(context, 100000));
    for (int i = 0; i < 200; ++i)
        context.insert(std::make_shared<Note>(QStringLiteral("Note %1").arg(i), bench::sampleNoteText(2000), false));
    auto note = std::make_shared<Note>(QStringLiteral("Longue note"), bench::sampleNoteText(1'000'000), false);
    context.insert(note);
    ASSERT_TRUE(context.save());
    // The user's writes from here on take the road of the program's own store.
    container->keepUserWrites();
    const QString label = QString::fromLatin1(GetParam().label);

    NotesView page(&context);
    page.resize(1080, 700);
    page.show();
    page.activateWindow();
    QEventLoop shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &shown, [&] {
        if (page.windowHandle() && page.windowHandle()->isExposed() && page.isActiveWindow())
            shown.quit();
    });
    poll.start(10);
    QTimer::singleShot(5000, &shown, &QEventLoop::quit);
    shown.exec();
    poll.stop();
    ASSERT_TRUE(page.isActiveWindow());
    runFor(300);
    if (GetParam().oneCore) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        pinProcess(one);
    }

    // What the machine alone costs the thread meanwhile, to read the figures against.
    const double idle = bench::idleLoopLongestStall(1000);

    bench::EventLoopStallProbe probe;
    probe.start();
    page.select(note->id);
    ASSERT_NE(page.editor(), nullptr);
    runFor(1500);
    const double opening = probe.stop();

    QPlainTextEdit* edit = page.editor()->textView()->textEdit();
    edit->setFocus();
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(edit->document()->characterCount() / 2);
    edit->setTextCursor(cursor);
    runFor(200);
    const QString keys = QStringLiteral("abcdefghijklmnopqrst");
    probe.start();
    ASSERT_TRUE(typeThroughX(keys, 60));
    const double typing = probe.longestSoFar();
    runFor(2500);
    const double afterTyping = probe.stop();
    pinProcess(all);

    bench::note(QStringLiteral("longNote.1MB.%1.idleLoop").arg(label), idle, QStringLiteral("ms"));
    bench::noteStall(QStringLiteral("longNote.1MB.%1.open").arg(label), opening);
    bench::noteStall(QStringLiteral("longNote.1MB.%1.typing").arg(label), typing);
    bench::noteStall(QStringLiteral("longNote.1MB.%1.afterTyping").arg(label), afterTyping);
    EXPECT_TRUE(note->content.contains(keys)) << "the keys reached the note";
    auto stored = ModelContainer::openReader(container->configurations());
    ASSERT_TRUE(stored.has_value());
    FetchDescriptor<Note> byID;
    byID.where = {ColumnMatch::equal(QStringLiteral("id"), note->id)};
    auto found = (*stored)->mainContext().fetch<Note>(byID);
    ASSERT_TRUE(found && found->size() == 1);
    EXPECT_TRUE(found->front()->content.contains(keys)) << "the keys reached the store";
}

INSTANTIATE_TEST_SUITE_P(Cores, LongNoteBench, ::testing::Values(Cores{"allCores", false}, Cores{"oneCore", true}),
                         [](const ::testing::TestParamInfo<Cores>& info) { return std::string(info.param.label); });

} // namespace tirn
