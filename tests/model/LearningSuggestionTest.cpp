/*
 * Runs lists of learning suggestions through learnedStyleBlock and compares the text with one
 * spelled out here, then checks how raw strings are parsed and what the constructor stores. In the
 * table test, rule() builds the inputs and block() the expected text, without calling the code
 * under test, so a change of wording or layout there fails the comparison. The second test needs
 * neither helper.
 */
#include "model/LearningSuggestion.h"

#include <gtest/gtest.h>

namespace tirn {

namespace {
const QDateTime kBase(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC);

// The defaults are the pair of status and kind that the cases below expect in a block, so a case
// names only what it changes. `hour` counts from kBase and sets the creation order.
LearningSuggestion rule(const QString& text, int hour, const QString& status = QStringLiteral("accepted"),
                        const QString& kind = QStringLiteral("styleRule"))
{
    LearningSuggestion s;
    s.kindRaw = kind;
    s.statusRaw = status;
    s.suggestedPromptText = text;
    s.createdAt = kBase.addSecs(hour * 3600);
    return s;
}

QString block(const QStringList& rules)
{
    // The text has to match to the character. Cases that expect no block compare with an empty
    // string, since an empty list here would still give the header and the closing tag.
    QString out =
        QStringLiteral("<learned-style>\nApply these style preferences, learned from this user's past dictations:\n");
    QStringList lines;
    for (const QString& r : rules)
        lines << QStringLiteral("- ") + r;
    return out + lines.join(u'\n') + QStringLiteral("\n</learned-style>");
}
} // namespace

TEST(LearningSuggestionTest, LearnedStyleBlockCases)
{
    LearningSuggestion withPreset = rule(QStringLiteral("preset rule"), 1);
    // Accepted and with a text, so the preset alone has to keep it out.
    withPreset.appliedToPresetID = QUuid::createUuid();
    LearningSuggestion noText = rule({}, 1);
    // rule() stored an empty text, which is still a value; the reset makes it absent.
    noText.suggestedPromptText.reset();

    struct Case {
        const char* label;
        QList<LearningSuggestion> input;
        QString expected;
    };
    // Inputs are chosen so that a wrong order shows: hours 10, 9, 11 must give neuf, dix, onze,
    // where sorting by text would put dix first, and the equal dates keep b before a, which needs
    // a stable sort.
    const Case cases[] = {
        {"empty list", {}, {}},
        {"ordered by creation",
         {rule(QStringLiteral("dix"), 10), rule(QStringLiteral("neuf"), 9), rule(QStringLiteral("onze"), 11)},
         block({QStringLiteral("neuf"), QStringLiteral("dix"), QStringLiteral("onze")})},
        {"equal dates keep input order",
         {rule(QStringLiteral("b"), 5), rule(QStringLiteral("a"), 5)},
         block({QStringLiteral("b"), QStringLiteral("a")})},
        {"absent text only", {noText}, {}},
        {"white space only", {rule(QStringLiteral(" \n\t "), 1)}, {}},
        {"applied to a preset", {withPreset}, {}},
        {"pending, rejected, accepted new entry",
         {rule(QStringLiteral("p"), 1, QStringLiteral("pending")),
          rule(QStringLiteral("r"), 1, QStringLiteral("rejected")),
          rule(QStringLiteral("n"), 1, QStringLiteral("accepted"), QStringLiteral("newEntry"))},
         {}},
        {"prompt adjustment is not a rule",
         {rule(QStringLiteral("x"), 1, QStringLiteral("accepted"), QStringLiteral("promptAdjustment"))},
         {}},
        {"status letter case", {rule(QStringLiteral("x"), 1, QStringLiteral("Accepted"))}, {}},
        {"trimmed", {rule(QStringLiteral("   Tutoyer.\n"), 1)}, block({QStringLiteral("Tutoyer.")})},
        {"inner line break kept", {rule(QStringLiteral("un\ndeux"), 1)}, block({QStringLiteral("un\ndeux")})},
        {"duplicates kept",
         {rule(QStringLiteral("a"), 1), rule(QStringLiteral("a"), 2)},
         block({QStringLiteral("a"), QStringLiteral("a")})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LearningSuggestion::learnedStyleBlock(c.input), c.expected) << c.label;
}

TEST(LearningSuggestionTest, ParsingAndCreation)
{
    // Matching is exact: a capital letter is enough to fall back to pending, and an unknown kind
    // falls back to newEntry. The table above expects neither in a block.
    EXPECT_EQ(LearningSuggestion::parseStatus(QStringLiteral("Accepted")), LearningSuggestion::Status::pending);
    EXPECT_EQ(LearningSuggestion::parseKind(QStringLiteral("?")), LearningSuggestion::Kind::newEntry);
    EXPECT_EQ(LearningSuggestion::parseKind(QStringLiteral("promptAdjustment")),
              LearningSuggestion::Kind::promptAdjustment);

    const LearningSuggestion style(LearningSuggestion::Kind::styleRule, QStringLiteral("t"), QStringLiteral("r"),
                                   std::nullopt, {}, std::nullopt, 0, QStringLiteral("Vouvoyer"));
    // An empty list of pronunciations gives a present, empty string, not an absent one.
    EXPECT_EQ(style.suggestedPronunciationsRaw, QString(""));
    EXPECT_TRUE(style.suggestedPronunciationsRaw.has_value());
    EXPECT_EQ(style.statusRaw, QStringLiteral("pending"));
    EXPECT_EQ(style.kind(), LearningSuggestion::Kind::styleRule);
    EXPECT_FALSE(style.reviewedAt || style.appliedToPresetID);

    const LearningSuggestion entry(
        LearningSuggestion::Kind::newEntry, QStringLiteral("t"), QStringLiteral("r"), QStringLiteral("Tirn"),
        {QStringLiteral(" teurne"), QString(), QStringLiteral("tir n")}, QStringLiteral("Tirn"), 5, std::nullopt);
    // Joined by commas as given: the leading space stays, and the empty middle item leaves two
    // commas in a row.
    EXPECT_EQ(entry.suggestedPronunciationsRaw, QStringLiteral(" teurne,,tir n"));
    EXPECT_EQ(entry.suggestedScopesRaw, 5);
}

} // namespace tirn
