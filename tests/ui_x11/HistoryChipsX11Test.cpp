// The history's filter chips of the running program, at the main window's first size and at
// its smallest, clicked one after the other on the session's real X server (xdotool): every
// chip stays whole and in sight, inside the list's column, the list starting under the last of
// them, the chips clicked are the ones still there (nothing is made anew under the pointer),
// and a notch of the wheel over them moves none. A picture is kept after each click.
#include "UserRecordsAppTest.h"
#include "support/WindowPicture.h"
#include "support/Xdotool.h"

#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

class HistoryChipsX11Test : public test::UserRecordsAppTest {
protected:
    void SetUp() override
    {
        UserRecordsAppTest::SetUp();
        if (HasFatalFailure())
            return;
        // A dictation of every category: the longest row of chips there is.
        for (const char* raw : {"ai_prompt", "other_task", "work_message", "document", "email", "personal_message"}) {
            auto dictation = std::make_shared<Transcription>(
                QStringLiteral("Une dictée de la catégorie ") + QString::fromLatin1(raw), 3.0, QStringLiteral("Normal"),
                QStringLiteral("groq"), QStringLiteral("whisper-large-v3-turbo"), false);
            dictation->categoryRaw = QString::fromLatin1(raw);
            app->mainContext().insert(dictation);
        }
        ASSERT_TRUE(app->mainContext().save());
    }

    static QRect inWindow(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

    // Every chip whole, inside the list's column, and above the list.
    void expectChipsInSight(HistoryView* history, const QString& when)
    {
        QWidget* row = history->chipsRow();
        QWidget* column = row->parentWidget();
        const QRect columnRect = inWindow(column);
        const QRect list = inWindow(history->list()->parentWidget()); // the list, or its empty state
        for (QPushButton* chip : history->chips()) {
            const QRect r = inWindow(chip);
            EXPECT_TRUE(chip->isVisible()) << qPrintable(when + QLatin1String(": ") + chip->text());
            EXPECT_TRUE(columnRect.contains(r))
                << qPrintable(when + QLatin1String(": ") + chip->text()) << " at " << r.x() << "," << r.y() << " "
                << r.width() << "x" << r.height() << " in a column " << columnRect.width() << " wide";
            EXPECT_GE(chip->width(), chip->sizeHint().width()) << qPrintable(chip->text());
            EXPECT_LE(r.bottom(), list.top())
                << qPrintable(when + QLatin1String(": ") + chip->text()) << " reaches under the list's top";
        }
    }
};

} // namespace

TEST_F(HistoryChipsX11Test, EveryChipStaysWholeAndAboveTheListAfterEachClick)
{
    for (const auto& [size, dimensions] : sizes()) {
        resizeWindow(window, dimensions);
        show(SidebarSection::history);
        auto* history = qobject_cast<HistoryView*>(root->currentPage());
        ASSERT_NE(history, nullptr);
        const QString at = QLatin1String(size);
        std::vector<QPointer<QPushButton>> shown;
        for (QPushButton* chip : history->chips())
            shown.emplace_back(chip);
        ASSERT_EQ(shown.size(), 7u);
        expectChipsInSight(history, at);
        // Each category's chip in turn, then "Toutes" again.
        std::vector<std::optional<TranscriptionCategory>> order;
        for (const TranscriptionCategory category : history->availableCategories())
            order.emplace_back(category);
        order.emplace_back(std::nullopt);
        for (const std::optional<TranscriptionCategory>& wanted : order) {
            const QString title = wanted ? transcription_category::displayName(*wanted) : QStringLiteral("Toutes");
            const QString when = at + QLatin1String(" after ") + title;
            QPushButton* chip = nullptr;
            for (QPushButton* c : history->chips())
                if (c->text() == title)
                    chip = c;
            ASSERT_NE(chip, nullptr) << qPrintable(when);
            ASSERT_TRUE(test::xdotoolClickAt(chip->mapToGlobal(chip->rect().center()))) << qPrintable(when);
            ASSERT_TRUE(test::spinUntil([&] { return history->categoryFilter() == wanted; }, 5s)) << qPrintable(when);
            letLayoutsSettle();
            for (const QPointer<QPushButton>& before : shown)
                EXPECT_FALSE(before.isNull()) << qPrintable(when) << ": a chip was made anew under the pointer";
            expectChipsInSight(history, when);
            EXPECT_TRUE(test::saveWindowPicture(
                *window,
                QStringLiteral("history-chips-%1-%2.png")
                    .arg(at, wanted ? transcription_category::rawValue(*wanted) : QStringLiteral("all"))));
        }
        // A notch of the wheel over the chips moves none of them.
        const std::vector<QPushButton*> chips = history->chips();
        std::vector<QRect> before;
        for (QPushButton* chip : chips)
            before.push_back(inWindow(chip));
        const QPoint over = chips.back()->mapToGlobal(chips.back()->rect().center());
        ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y()),
                                   QStringLiteral("click"), QStringLiteral("5")}));
        letLayoutsSettle();
        for (size_t i = 0; i < chips.size(); ++i)
            EXPECT_EQ(inWindow(chips[i]), before[i]) << qPrintable(at + QLatin1String(": ") + chips[i]->text());
    }
}

} // namespace tirn
