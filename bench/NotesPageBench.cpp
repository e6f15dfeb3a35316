// The notes page over 5,000 notes of about 2 KB each: one keystroke in its search field,
// from the typed text to the list showing the notes that answer it (the search runs on the
// store's read threads; the list is refilled once its answer is back on the main thread); and
// the page's opening over them, a note of a megabyte the newest, then that note's: the longest
// the main thread stands still, from the page made to its list shown, and from the note
// chosen to its text in the editor.
#include "base/Clock.h"
#include "model/Note.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/SampleDictations.h"
#include "ui/common/MarkdownTextView.h"
#include "ui/notes/NoteEditor.h"
#include "ui/notes/NotesView.h"

#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// 5,000 notes of about 2 KB, a fiftieth of them favourites, changed ten minutes apart.
void insertFiveThousandNotes(ModelContext& context)
{
    const QStringList words = {QStringLiteral("réunion"),   QStringLiteral("budget"),  QStringLiteral("café"),
                               QStringLiteral("projet"),    QStringLiteral("équipe"),  QStringLiteral("client"),
                               QStringLiteral("livraison"), QStringLiteral("Écriture")};
    const QDateTime start = Clock::now().addDays(-1000);
    for (int i = 0; i < 5000; ++i) {
        QString content;
        while (content.size() < 2000)
            content += words[(i + content.size()) % words.size()] + QStringLiteral(" ligne %1 du texte, ").arg(i);
        auto note = std::make_shared<Note>(QStringLiteral("Note %1").arg(i), content, i % 50 == 0);
        note->updatedAt = start.addSecs(i * 600);
        context.insert(note);
    }
}

} // namespace

TEST(NotesPageBench, SearchKeystrokeOverFiveThousandNotes)
{
    std::shared_ptr<ModelContainer> container = bench::freshLegacyContainer();
    ASSERT_TRUE(container);
    ModelContext& context = container->mainContext();
    insertFiveThousandNotes(context);
    ASSERT_TRUE(context.save());

    NotesView page(&context);
    page.resize(1000, 700);
    const QString typed = QStringLiteral("Note 4999");
    bench::Samples keystrokes;
    // Each key typed once the list shows the answer to the key before, as a quick typist's keys
    // come; a key's wait ends when its answer is on the list.
    const auto typeUntilShown = [&](const QString& text) {
        QElapsedTimer wait;
        wait.start();
        page.setSearchText(text);
        const bool shown = test::spinUntil([&] { return !page.isSearching(); }, std::chrono::seconds(30));
        EXPECT_TRUE(shown) << "no answer to " << text.toStdString();
        return double(wait.nsecsElapsed()) / 1e6;
    };
    for (int run = 0; run < bench::runCount(3); ++run) {
        for (int n = 1; n <= typed.size(); ++n)
            keystrokes.add(typeUntilShown(typed.left(n)));
        typeUntilShown(QString());
    }
    bench::report(QStringLiteral("notes5000.searchKeystroke"), keystrokes);
    EXPECT_LT(keystrokes.p90(), 50.0);
    typeUntilShown(typed);
    ASSERT_EQ(page.notes().size(), 1u);
    EXPECT_EQ(page.list()->count(), 1);
}

TEST(NotesPageBench, PageAndALongNoteOpenedOverFiveThousandNotes)
{
    std::shared_ptr<ModelContainer> container = bench::freshLegacyContainer();
    ASSERT_TRUE(container);
    ModelContext& context = container->mainContext();
    insertFiveThousandNotes(context);
    auto longNote = std::make_shared<Note>(QStringLiteral("Longue note"), bench::sampleNoteText(1'000'000), false);
    context.insert(longNote);
    ASSERT_TRUE(context.save());
    const QUuid longID = longNote->id;
    // The page reads the store as a launch finds it: nothing of the notes held in memory.
    longNote.reset();
    container.reset();
    auto reopened = ModelStore::makeLegacyContainer();
    ASSERT_TRUE(reopened.has_value());
    container = *reopened;
    container->keepUserWrites();

    double pageStall = 0;
    double noteStall = 0;
    bench::Samples pageShown;
    for (int run = 0; run < bench::runCount(3); ++run) {
        bench::EventLoopStallProbe probe;
        QElapsedTimer clock;
        probe.start();
        clock.start();
        auto page = std::make_unique<NotesView>(&container->mainContext());
        page->resize(1000, 700);
        page->show();
        ASSERT_TRUE(test::spinUntil([&] { return page->list()->count() > 0; }, std::chrono::seconds(30)));
        pageShown.add(double(clock.nsecsElapsed()) / 1e6);
        test::spinFor(std::chrono::milliseconds(300));
        pageStall = std::max(pageStall, probe.stop());

        probe.start();
        page->select(longID);
        ASSERT_NE(page->editor(), nullptr);
        ASSERT_TRUE(test::spinUntil(
            [&] { return page->editor()->textView()->textEdit()->document()->characterCount() > 1'000'000; },
            std::chrono::seconds(30)));
        test::spinFor(std::chrono::milliseconds(300));
        noteStall = std::max(noteStall, probe.stop());
        page.reset();
        test::spinFor(std::chrono::milliseconds(100));
    }
    bench::report(QStringLiteral("notes5000.pageShown"), pageShown);
    bench::noteStall(QStringLiteral("notes5000.pageOpened"), pageStall);
    bench::noteStall(QStringLiteral("notes5000.longNoteOpened"), noteStall);
    EXPECT_LT(pageStall, bench::stallGoalMs);
    EXPECT_LT(noteStall, bench::stallGoalMs);
}

} // namespace tirn
