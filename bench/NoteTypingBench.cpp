// Typing in a long note: the main thread's time for one keystroke in the editor, from the key
// event to the saved note and the refreshed page, in notes of 10 KB, 100 KB and 1 MB among 200
// short ones. Each keystroke saves the note.
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/SampleDictations.h"

#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/ModelStore.h"
#include "model/Note.h"
#include "ui/notes/MacNoteEditor.h"
#include "ui/notes/MacNotesView.h"

#include <QApplication>
#include <QFile>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QTextCursor>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace tirn {

namespace {

QString noteTypingText(qsizetype size)
{
    const QStringList words = {QStringLiteral("réunion"), QStringLiteral("budget"), QStringLiteral("café"), QStringLiteral("projet"),
                               QStringLiteral("équipe"), QStringLiteral("client"), QStringLiteral("livraison"), QStringLiteral("Écriture")};
    QString text;
    text.reserve(size + 100);
    int line = 0;
    while (text.size() < size) {
        text += QStringLiteral("## Partie %1\n").arg(line);
        for (int w = 0; w < 12; ++w)
            text += words[(line + w) % words.size()] + (w % 5 == 0 ? QStringLiteral(" **gras** ") : QStringLiteral(" "));
        text += QLatin1Char('\n');
        ++line;
    }
    return text;
}

} // namespace

TEST(NoteTypingBench, KeystrokeInLongNotes)
{
    std::shared_ptr<ModelContainer> container = bench::freshLegacyContainer();
    ASSERT_TRUE(container);
    ModelContext& context = container->mainContext();

    for (int i = 0; i < 200; ++i)
        context.insert(std::make_shared<Note>(QStringLiteral("Note %1").arg(i), noteTypingText(2000), false));
    ASSERT_TRUE(context.save());

    for (const qsizetype size : {qsizetype(10'000), qsizetype(100'000), qsizetype(1'000'000)}) {
        auto note = std::make_shared<Note>(QStringLiteral("Longue note"), noteTypingText(size), false);
        context.insert(note);
        ASSERT_TRUE(context.save());

        // The whole page, as the user types in it: its list follows every save.
        MacNotesView page(&context);
        page.resize(1080, 700);
        page.show();
        page.select(note->id);
        ASSERT_NE(page.editor(), nullptr);
        QTextEdit* edit = page.editor()->textView()->textEdit();
        edit->setFocus();
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(edit->document()->characterCount() / 2);
        edit->setTextCursor(cursor);
        QApplication::processEvents();

        bench::Samples keystrokes;
        const int keys = bench::runCount(40);
        for (int k = 0; k < keys; ++k) {
            const auto one = bench::measure(1, [&] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                QApplication::sendEvent(edit, &press);
                QApplication::sendEvent(edit, &release);
                QApplication::processEvents();
            }, {}, 0);
            keystrokes.add(one.median());
        }
        // Work left for after the typing pauses (a deferred refresh of the search text, say)
        // must not stall the window either.
        bench::EventLoopStallProbe probe;
        probe.start();
        QEventLoop pause;
        QTimer::singleShot(1500, &pause, &QEventLoop::quit);
        pause.exec();
        const double afterTyping = probe.stop();
        bench::report(QStringLiteral("noteTyping.keystroke.%1KB").arg(size / 1000), keystrokes);
        bench::note(QStringLiteral("noteTyping.stallAfterTyping.%1KB").arg(size / 1000), afterTyping, QStringLiteral("ms"));
        EXPECT_TRUE(note->content.count(QLatin1Char('a')) >= keys);
        context.remove(note);
        ASSERT_TRUE(context.save());
    }
}

} // namespace tirn
