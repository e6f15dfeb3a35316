// Typing into a note of 1 MB through the note editor, the way the journal of the user's writes
// takes it: for a minute while another writer holds the store's file, the process's resident
// memory at the start, at its peak and once the file is free and holds every key (the goal:
// within 100 MB of the start throughout); and forty keys with the store free, the bytes the
// process hands the disk for them, in all and by key, and how long each key takes to be out of
// the process's hands (in the journal's file or in the store's), also with the processor and the
// disk kept busy by other processes (the goal: under 1 MiB in all, 100 ms at p90).
#include "base/AppPaths.h"
#include "model/Note.h"
#include "model/journal/UserWriteJournal.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/DiskWrites.h"
#include "support/ResidentPeakSampler.h"
#include "support/SampleDictations.h"
#include "support/StoreWriteLock.h"
#include "support/SystemLoad.h"
#include "ui/notes/NoteEditor.h"
#include "ui/notes/NotesView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <cstdio>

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
    // Forty keys at a quick typist's pace with the store free: the bytes the process hands the
    // disk for them, in all and by key, and how long each key takes to be out of the process's
    // hands (in the journal's file or in the store's). The keys' window is marked on the error
    // output, so that a trace of the process's writes can be cut to it (which file takes what).
    void typeFortyKeys(const QString& figures)
    {
        using namespace std::chrono_literals;
        // What the opening wrote (the search copy, a first key's files) is behind.
        typeKey(edit, QLatin1Char('x'));
        ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->settled(); }, 20s));
        test::spinFor(3s);

        const int keys = bench::runCount(40);
        bench::Samples outOfHand;
        std::fputs("journalTyping: the keys begin\n", stderr);
        const qint64 before = test::bytesSentToTheDisk();
        for (int k = 0; k < keys; ++k) {
            QElapsedTimer clock;
            clock.start();
            typeKey(edit, QChar(u'a' + k % 26));
            ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->state().unsafe == 0; }, 10s));
            outOfHand.add(double(clock.nsecsElapsed()) / 1e6);
            test::spinFor(std::chrono::milliseconds(std::max<qint64>(0, 80 - clock.elapsed())));
        }
        ASSERT_TRUE(test::spinUntil([&] { return container->userWrites()->settled(); }, 60s));
        // Whatever the end of the typing leaves for later (a search copy, a checkpoint) counts too.
        test::spinFor(3s);
        const double written = double(test::bytesSentToTheDisk() - before);
        std::fputs("journalTyping: the keys end\n", stderr);

        bench::report(figures + QStringLiteral(".keyOutOfHand"), outOfHand);
        bench::note(figures + QStringLiteral(".bytes.all"), written / (1024.0 * 1024.0), QStringLiteral("MiB"));
        bench::note(figures + QStringLiteral(".bytes.perKey"), written / keys / 1024.0, QStringLiteral("KiB"));
        EXPECT_EQ(note->content.size(), initial + 1 + keys);
    }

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

TEST_F(JournalTypingBench, FortyKeysIntoAMegabyteNote)
{
    open(0.5);
    if (HasFatalFailure())
        return;
    typeFortyKeys(QStringLiteral("journalTyping"));
}

TEST_F(JournalTypingBench, FortyKeysIntoAMegabyteNoteWhileTheComputerIsBusy)
{
    open(0.5);
    if (HasFatalFailure())
        return;
    bench::SystemLoad load(AppPaths::cacheHome());
    bench::note(QStringLiteral("journalTyping.busy.loadProcesses"), load.processes(), QStringLiteral("processes"));
    typeFortyKeys(QStringLiteral("journalTyping.busy"));
}

} // namespace tirn
