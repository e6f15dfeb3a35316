// The learning page over a real store and a local language-model server: the analysis
// button and its message, the pending and decided suggestions, and the decisions.
#include "HistoryPagesFixture.h"
#include "ui/history/LearningView.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace tirn {

namespace {

// Clicks the buttons of the learning page and reads back its sections, its message and the store.
// The helper inserts suggestions dated a number of minutes back, which lets a test fix their
// order; the test saves the context once they are all in. Decisions are checked through a second
// context, so that what counts is what was saved. The detail lines need neither page nor store and
// are checked on a bare suggestion.
class LearningPageTest : public test::HistoryPagesFixture {
protected:
    std::shared_ptr<LearningSuggestion> suggestion(const QString& title, const QString& status, int minutesAgo,
                                                   const QString& kind = QStringLiteral("newEntry"))
    {
        auto s = std::make_shared<LearningSuggestion>();
        s->title = title;
        s->statusRaw = status;
        s->kindRaw = kind;
        s->suggestedTerm = title;
        s->createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
        context->insert(s);
        return s;
    }
};

} // namespace

TEST_F(LearningPageTest, WithNothingCorrectedTheButtonSaysSoAndCallsNoModel)
{
    LearningView view(environment);
    EXPECT_FALSE(view.emptySection()->isHidden());
    EXPECT_TRUE(view.pendingSection()->isHidden());
    EXPECT_TRUE(view.historySection()->isHidden());
    view.analyzeButton()->click();
    // Spins until the analysis has ended, since the message is read only after that.
    ASSERT_TRUE(test::spinUntil([&] { return !learning->isAnalyzing(); }));
    EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("Rien à analyser — corrige d'abord des dictées."));
    // No request reached the local server, so the run stopped before asking the model.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(LearningPageTest, PendingSuggestionsAreDecidedFromTheirRows)
{
    suggestion(QStringLiteral("Tirn"), QStringLiteral("pending"), 1);
    suggestion(QStringLiteral("Style"), QStringLiteral("someday"), 2, QStringLiteral("promptAdjustment"));
    // Even numbers are rejected and odd ones accepted, from 10 to 34 minutes old. Number 0 is the
    // newest, and the limit of 20 leaves out the five oldest.
    for (int i = 0; i < 25; ++i)
        suggestion(QStringLiteral("Décidée %1").arg(i), i % 2 ? QStringLiteral("accepted") : QStringLiteral("rejected"),
                   10 + i);
    ASSERT_TRUE(context->save());
    LearningView view(environment);
    EXPECT_EQ(view.pendingSection()->title(), QStringLiteral("À examiner (2)")) << "an unknown status waits";
    EXPECT_EQ(LearningView::reviewedSuggestions(*context, LearningView::historyLimit).size(), 20u);
    EXPECT_EQ(LearningView::reviewedSuggestions(*context, LearningView::historyLimit).front()->title,
              QStringLiteral("Décidée 0"));
    EXPECT_TRUE(view.emptySection()->isHidden());

    ASSERT_EQ(view.acceptButtons().size(), 2u);
    view.acceptButtons()[0]->click(); // the newest: Tirn
    EXPECT_EQ(view.pendingSection()->title(), QStringLiteral("À examiner (1)"));
    // A new context reads the dictionary entry as the store has it.
    fresh = std::make_unique<ModelContext>(*container);
    const auto entries = fresh->fetch<DictionaryEntry>().value();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->term, QStringLiteral("Tirn"));
    EXPECT_EQ(entries[0]->origin, QStringLiteral("ai"));

    // The buttons are asked for again because the first decision changed the rows; only "Style" is
    // left.
    ASSERT_EQ(view.refuseButtons().size(), 1u);
    view.refuseButtons()[0]->click();
    EXPECT_TRUE(view.pendingSection()->isHidden());
    // Still one entry: refusing adds nothing to the dictionary.
    EXPECT_EQ(fresh->fetch<DictionaryEntry>().value().size(), 1u);
}

TEST_F(LearningPageTest, DetailLinesNameTheTermOrTheRule)
{
    LearningSuggestion s;
    s.suggestedTerm = QStringLiteral("Tirn");
    EXPECT_EQ(LearningView::detailLine(s), QStringLiteral("→ « Tirn »"));
    s.suggestedReplacement = QStringLiteral("Tirne");
    EXPECT_EQ(LearningView::detailLine(s), QStringLiteral("→ « Tirn » remplace « Tirne »"));
    s.kindRaw = QStringLiteral("styleRule");
    // A rule with no text gives an empty line, even though the term and its replacement are still
    // set.
    EXPECT_EQ(LearningView::detailLine(s), QString());
    s.suggestedPromptText = QStringLiteral("Tutoie.");
    EXPECT_EQ(LearningView::detailLine(s), QStringLiteral("Règle : Tutoie."));
}

} // namespace tirn
