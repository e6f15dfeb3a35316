// Typing in a long note: the main thread's time for one keystroke in the editor, from the key
// event to the refreshed page, in notes of 10 KB, 100 KB and 1 MB among 200 short ones; the
// time to open such a note and type its first key; and the longest stall once typing pauses
// (when the note is saved and its search text refreshed).
#include "model/Note.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/SampleDictations.h"
#include "ui/notes/NoteEditor.h"
#include "ui/notes/NotesView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

#include <gtest/gtest.h>

namespace tirn {

namespace {

void typeOneKey(QPlainTextEdit* edit)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
    QApplication::processEvents();
}

class NoteTypingBench : public ::testing::TestWithParam<qsizetype> {};

} // namespace

TEST_P(NoteTypingBench, KeystrokeInLongNote)
{
    const qsizetype size = GetParam();
    const QString label = QStringLiteral("%1KB").arg(size / 1000);
    std::shared_ptr<ModelContainer> container = bench::freshLegacyContainer();
    ASSERT_TRUE(container);
    ModelContext& context = container->mainContext();

    for (int i = 0; i < 200; ++i)
        context.insert(std::make_shared<Note>(QStringLiteral("Note %1").arg(i), bench::sampleNoteText(2000), false));
    auto note = std::make_shared<Note>(QStringLiteral("Longue note"), bench::sampleNoteText(size), false);
    context.insert(note);
    ASSERT_TRUE(context.save());
    // The user's writes from here on take the road of the program's own store.
    container->keepUserWrites();

    // The whole page, as the user types in it: its list follows every save.
    NotesView page(&context);
    page.resize(1080, 700);
    page.show();
    QApplication::processEvents();

    // Opening the note, putting the caret in its middle, and the first keystroke there.
    QElapsedTimer clock;
    clock.start();
    page.select(note->id);
    ASSERT_NE(page.editor(), nullptr);
    QPlainTextEdit* edit = page.editor()->textView()->textEdit();
    edit->setFocus();
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(edit->document()->characterCount() / 2);
    edit->setTextCursor(cursor);
    QApplication::processEvents();
    const double opened = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    typeOneKey(edit);
    const double firstKey = double(clock.nsecsElapsed()) / 1e6;
    bench::note(QStringLiteral("noteTyping.open.%1").arg(label), opened, QStringLiteral("ms"));
    bench::note(QStringLiteral("noteTyping.firstKeystroke.%1").arg(label), firstKey, QStringLiteral("ms"));

    bench::Samples keystrokes;
    const int keys = bench::runCount(40);
    for (int k = 0; k < keys; ++k)
        keystrokes.add(bench::measure(
                           1, [&] { typeOneKey(edit); }, {}, 0)
                           .median());
    // Work left for after the typing pauses (the save, a deferred refresh of the search
    // text) must not stall the window either.
    bench::EventLoopStallProbe probe;
    probe.start();
    QEventLoop pause;
    QTimer::singleShot(2500, &pause, &QEventLoop::quit);
    pause.exec();
    const double afterTyping = probe.stop();
    bench::report(QStringLiteral("noteTyping.keystroke.%1").arg(label), keystrokes);
    bench::note(QStringLiteral("noteTyping.stallAfterTyping.%1").arg(label), afterTyping, QStringLiteral("ms"));
    EXPECT_TRUE(note->content.count(QLatin1Char('a')) >= keys);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NoteTypingBench,
                         ::testing::Values(qsizetype(10'000), qsizetype(100'000), qsizetype(1'000'000)),
                         [](const ::testing::TestParamInfo<qsizetype>& info) {
                             return std::to_string(info.param / 1000) + "KB";
                         });

} // namespace tirn
