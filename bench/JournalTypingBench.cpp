// Typing into a note of 1 MB through the note editor, the way the journal of the user's writes
// takes it: for a minute while another writer holds the store's file, the process's resident
// memory at the start, at its peak and once the file is free and holds every key (the goal:
// within 100 MB of the start throughout).
#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/ModelStore.h"
#include "model/Note.h"
#include "model/UserWriteJournal.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/ResidentPeakSampler.h"
#include "support/SampleDictations.h"
#include "support/StoreWriteLock.h"
#include "ui/notes/NoteEditor.h"
#include "ui/notes/NotesView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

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

} // namespace

TEST(JournalTypingBench, AMinuteOfKeysIntoAMegabyteNoteWhileTheStoreIsHeld)
{
    using namespace std::chrono_literals;
    std::shared_ptr<ModelContainer> container = bench::freshLegacyContainer();
    ASSERT_TRUE(container);
    ModelContext& context = container->mainContext();
    auto note = std::make_shared<Note>(QStringLiteral("Longue note"), bench::sampleNoteText(1'000'000), false);
    const qsizetype initial = note->content.size();
    context.insert(note);
    ASSERT_TRUE(context.save());
    container->keepUserWrites();

    NotesView page(&context);
    page.resize(1080, 700);
    page.show();
    page.select(note->id);
    ASSERT_NE(page.editor(), nullptr);
    QPlainTextEdit* edit = page.editor()->textView()->textEdit();
    edit->setFocus();
    QTextCursor cursor = edit->textCursor();
    cursor.movePosition(QTextCursor::End);
    edit->setTextCursor(cursor);
    test::spinFor(1s);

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

} // namespace tirn
