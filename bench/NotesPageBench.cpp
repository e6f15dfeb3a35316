// The notes page over 5,000 notes of about 2 KB each: one keystroke in its search field,
// from the typed text to the list showing the notes that answer it (the search runs on the
// store's read threads; the list is refilled once its answer is back on the main thread).
#include "base/Clock.h"
#include "model/Note.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/SampleDictations.h"
#include "ui/notes/NotesView.h"

#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>

#include <gtest/gtest.h>

namespace tirn {

TEST(NotesPageBench, SearchKeystrokeOverFiveThousandNotes)
{
    std::shared_ptr<ModelContainer> container = bench::freshLegacyContainer();
    ASSERT_TRUE(container);
    ModelContext& context = container->mainContext();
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

} // namespace tirn
