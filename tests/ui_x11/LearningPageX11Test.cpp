// The learning page under the session's real pointer: a double-click on a row's button decides
// that row only, and the rows close up once the pointer has left them.
#include "support/Xdotool.h"
#include "ui/HistoryPagesFixture.h"
#include "ui/history/LearningView.h"

#include <QGroupBox>
#include <QPushButton>
#include <QWindow>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Puts pending suggestions in the store, shows the page over them and sends it pointer input
// through xdotool, so the window system decides which widget each click reaches. The outcome is
// then read on both sides: the statuses from the store, the remaining buttons and the section's
// count from the page.
class LearningPageX11Test : public test::HistoryPagesFixture {
protected:
    void pending(const QString& title, int minutesAgo)
    {
        auto s = std::make_shared<LearningSuggestion>();
        s->title = title;
        s->statusRaw = QStringLiteral("pending");
        s->suggestedTerm = title;
        s->rationale = QStringLiteral("Corrigé deux fois.");
        // A larger `minutesAgo` gives an older suggestion: 3 sets the creation time back 180
        // seconds. Distinct ages let the test expect Amélie, the newest, behind the first button.
        s->createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
        context->insert(s);
    }

    std::string storedStatuses()
    {
        // A new context makes the statuses come from what was saved, not from the objects
        // `context` already holds.
        fresh = std::make_unique<ModelContext>(*container);
        QStringList out;
        const auto all = fresh->fetch<LearningSuggestion>().value();
        for (const auto& s : all)
            out.append(s->title + QLatin1Char('=') + s->statusRaw);
        // Sorted, the text compared does not depend on the order of the fetch.
        out.sort();
        return out.join(QStringLiteral(", ")).toStdString();
    }
};

} // namespace

TEST_F(LearningPageX11Test, DoubleClickOnAccepterAcceptsOneSuggestion)
{
    pending(QStringLiteral("Amélie"), 1);
    pending(QStringLiteral("Bastien"), 2);
    pending(QStringLiteral("Camille"), 3);
    ASSERT_TRUE(context->save());
    LearningView page(environment);
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(test::spinUntil([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }, 5s));
    test::spinFor(300ms);
    ASSERT_EQ(page.acceptButtons().size(), 3u);
    QPushButton* first = page.acceptButtons().front();
    const QPoint centre = first->mapToGlobal(first->rect().center());

    ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())}));
    test::spinFor(200ms);
    // Both clicks land on the one point measured earlier, 120 ms apart. If the rows closed up
    // after the first, the second would accept Bastien too.
    ASSERT_TRUE(test::xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                               QStringLiteral("--delay"), QStringLiteral("120"), QStringLiteral("1")}));
    test::spinFor(500ms);
    EXPECT_EQ(storedStatuses(), "Amélie=accepted, Bastien=pending, Camille=pending");
    EXPECT_EQ(page.pendingSection()->title(), QStringLiteral("À examiner (2)"));

    // Away from the rows, the decided one goes.
    const QPoint away = page.mapToGlobal(QPoint(page.width() / 2, page.height() - 10));
    ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QString::number(away.x()), QString::number(away.y())}));
    EXPECT_TRUE(test::spinUntil([&] { return page.acceptButtons().size() == 2u; }, 3s));
}

} // namespace tirn
