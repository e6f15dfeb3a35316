/*
 * Checks how DictionaryInjector turns dictionary entries into a speech prompt, a filtered term
 * list, a block for a language model, replacements in a finished text, and usage counts. Entries
 * are built in memory from EntrySpec by entry(). vocabularyPrompt returns the entries that did not
 * fit as overflow, and llmVocabularyBlock takes that list, so an entry left out of one is offered
 * in the other. Only the usage tests need a store: they save the entries, call recordUsage and
 * read the result through a second context.
 */
#include "core/DictionaryInjector.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "model/DictionaryEntry.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QDir>
#include <QMap>

#include <gtest/gtest.h>

using namespace tirn;
using Injector = DictionaryInjector;

namespace {

using DictionaryScope::transcription, DictionaryScope::replacement, DictionaryScope::transformation;

// Filled by position in the tests, so the order of the fields matters: {term, {}, {},
// transcription, false, 9} means no pronunciations, no replacement text, speech scope only, not
// pinned, used 9 times. Scopes are bits joined with |; the default leaves out replacement, and 0
// means no scope at all.
struct EntrySpec {
    QString term;
    QStringList pronunciations = {};
    std::optional<QString> replacementText = std::nullopt;
    qint64 scopes = transcription | transformation;
    bool pinned = false;
    qint64 usage = 0;
    std::optional<QDateTime> lastUsed = std::nullopt;
    std::optional<QString> note = std::nullopt;
};

std::shared_ptr<DictionaryEntry> entry(const EntrySpec& s)
{
    auto e = std::make_shared<DictionaryEntry>(s.term, s.pronunciations, s.replacementText, s.scopes, s.pinned, s.note,
                                               QStringLiteral("user"));
    e->usageCount = s.usage;
    e->lastUsedAt = s.lastUsed;
    return e;
}

QDateTime day(int d)
{
    return QDateTime(QDate(2026, 3, d), QTime(12, 0), Qt::UTC);
}

QStringList terms(const DictionaryEntries& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out << e->term;
    return out;
}

QStringList contents(const std::vector<Injector::VocabularyTerm>& list)
{
    QStringList out;
    for (const auto& t : list)
        out << t.content;
    return out;
}

// Chains candidates() and selectTerms() with the injector's own limits, so the tests below follow
// those constants: terms under 50 characters, at most five words each, at most 200 terms.
std::vector<Injector::VocabularyTerm> selectAll(const DictionaryEntries& entries)
{
    return Injector::selectTerms(Injector::candidates(entries), Injector::maxTerms, Injector::termLengthLimit,
                                 Injector::maxWordsPerTerm, Injector::forbiddenCharacters());
}

// A term of `n` user-perceived characters, each an "e" with a combining accent (two code units).
QString accentedTerm(int n)
{
    return QString(QStringLiteral("e\u0301")).repeated(n);
}

} // namespace

TEST(VocabularyPrompt, LinesUpToExactlyTheBudgetAreTakenAndOneMoreCharacterOverflows)
{
    // 896 characters for 224 tokens: "Vocabulary: " (12) plus each line and its ", ".
    // The first line takes 12 + 100 + 2 = 114, leaving 782 for the second line and its separator.
    struct Case {
        int secondLength;
        bool secondTaken;
    };
    // The cases sit on either side of the limit: 780 + 2 = 782 fills the rest exactly, 781 + 2 =
    // 783 is one too many.
    for (const Case c : {Case{780, true}, Case{781, false}}) {
        const auto first = entry({QString(100, QLatin1Char('a')), {}, {}, transcription, false, 9});
        const auto second = entry({accentedTerm(c.secondLength), {}, {}, transcription, false, 5});
        const auto third = entry({QStringLiteral("Z"), {}, {}, transcription, false, 1});
        // Passed in reverse, so the order in the prompt can only come from the use counts 9, 5 and
        // 1.
        const auto result = Injector::vocabularyPrompt({third, second, first}, Injector::speechPromptTokenBudget);
        if (c.secondTaken) {
            // The budget is used up exactly: even a one-letter line overflows.
            EXPECT_EQ(terms(result.overflow), QStringList{QStringLiteral("Z")});
            // Each line is charged two characters for its separator, although the last one is
            // written with a single full stop.
            EXPECT_EQ(result.prompt,
                      QStringLiteral("Vocabulary: ") + first->term + QStringLiteral(", ") + second->term
                          + QLatin1Char('.'));
        } else {
            // A later, shorter line still fits.
            EXPECT_EQ(terms(result.overflow), QStringList{second->term});
            EXPECT_EQ(result.prompt, QStringLiteral("Vocabulary: ") + first->term + QStringLiteral(", Z."));
        }
    }
}

TEST(VocabularyPrompt, PinnedEntriesAlwaysGoInAndUnpinnedOnesSortByUse)
{
    // Pinning overrides two rules here: the entry has no scope, and its 1000 characters exceed the
    // 896 of the budget. It also uses up the room, so the small unpinned one goes to the overflow.
    const auto hugePinned = entry({QString(1000, QLatin1Char('p')), {}, {}, 0, true});
    const auto small = entry({QStringLiteral("small"), {}, {}, transcription});
    auto result = Injector::vocabularyPrompt({small, hugePinned}, 224);
    EXPECT_EQ(result.prompt, QStringLiteral("Vocabulary: ") + hugePinned->term + QLatin1Char('.'));
    EXPECT_EQ(terms(result.overflow), QStringList{QStringLiteral("small")});

    const auto notScoped = entry({QStringLiteral("Hidden"), {}, {}, transformation, false, 99});
    const auto neverUsed = entry({QStringLiteral("Never"), {}, {}, transcription, false, 2});
    const auto older = entry({QStringLiteral("Older"), {}, {}, transcription, false, 2, day(1)});
    const auto newer = entry({QStringLiteral("Newer"), {}, {}, transcription, false, 2, day(2)});
    const auto most = entry({QStringLiteral("Most"), {}, {}, transcription, false, 7});
    // Same count and no date, given as Tb before Ta: the result keeps that input order instead of
    // sorting by name.
    const auto tieA = entry({QStringLiteral("Tb"), {}, {}, transcription});
    const auto tieB = entry({QStringLiteral("Ta"), {}, {}, transcription});
    const auto pinned = entry({QStringLiteral("Kubernetes"),
                               {QStringLiteral("cube an eighties"), QStringLiteral("kuber nettis")},
                               {},
                               transformation,
                               true});
    // The pinned entry comes first, then the one with 7 uses. The three with 2 uses follow by last
    // use, newest first and the one without a date last, and those with 0 uses close the list.
    // Hidden has 99 uses but lacks the speech scope, so it is in neither the prompt nor the
    // overflow.
    result = Injector::vocabularyPrompt({notScoped, neverUsed, older, tieA, newer, most, tieB, pinned}, 224);
    EXPECT_EQ(result.prompt,
              QStringLiteral("Vocabulary: Kubernetes (also: cube an eighties, kuber nettis), Most, "
                             "Newer, Older, Never, Tb, Ta."));
    EXPECT_TRUE(result.overflow.empty());

    result = Injector::vocabularyPrompt({notScoped}, 224);
    EXPECT_EQ(result.prompt, QString());
    EXPECT_TRUE(result.overflow.empty());
}

TEST(VocabularyTerms, LimitsAndFilters)
{
    struct Case {
        QString term;
        bool kept;
    };
    // The length limit of 50 is exclusive, 49 being the longest that passes, while five words are
    // still allowed. One forbidden character rejects the whole term, and so does having nothing
    // but white space. Outer white space is trimmed from what is kept.
    const Case cases[] = {
        {QString(49, QLatin1Char('x')), true},
        {QString(50, QLatin1Char('y')), false},
        {accentedTerm(49), true}, // counted in characters, not code units
        {QStringLiteral("one two three four five"), true},
        {QStringLiteral("one two three four five six"), false},
        {QStringLiteral("a<b"), false},
        {QStringLiteral("back\\slash"), false},
        {QStringLiteral("curly}"), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("  padded\t"), true},
    };
    for (const Case& c : cases) {
        const auto list = selectAll({entry({c.term})});
        EXPECT_EQ(list.size(), c.kept ? 1u : 0u) << c.term.toStdString();
        if (c.kept && !list.empty()) {
            EXPECT_EQ(list.front().content, c.term.trimmed());
        }
    }

    EXPECT_TRUE(Injector::selectTerms(Injector::candidates({entry({QStringLiteral("a")})}), 0, 50, 5,
                                      Injector::forbiddenCharacters())
                    .empty());

    // Pronunciations are filtered one by one: the seven-word form and the one with < are dropped,
    // yet the term and its two other forms remain.
    const auto withForms =
        entry({QStringLiteral("Kubernetes"),
               {QStringLiteral("cube an eighties"), QStringLiteral("one two three four five six seven"),
                QStringLiteral("ku<be"), QStringLiteral("Kuber")}});
    const auto list = selectAll({withForms});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front(),
              (Injector::VocabularyTerm{QStringLiteral("Kubernetes"),
                                        {QStringLiteral("cube an eighties"), QStringLiteral("Kuber")}}));
}

TEST(VocabularyTerms, OrderDuplicatesAndCount)
{
    // The two spellings are duplicates once trimmed and compared without case; the one with 5 uses
    // stays, and its padding is removed.
    const auto lower = entry({QStringLiteral("iphone"), {}, {}, transcription, false, 1});
    const auto upper = entry({QStringLiteral(" iPhone "), {}, {}, transcription, false, 5});
    const auto pinnedOff = entry({QStringLiteral("Pinned"), {}, {}, 0, true});
    const auto off = entry({QStringLiteral("Off"), {}, {}, transformation, false, 50});
    const auto bravo = entry({QStringLiteral("bravo")});
    const auto alpha = entry({QStringLiteral("Alpha")});
    const auto recent = entry({QStringLiteral("Recent"), {}, {}, transcription, false, 1, day(3)});
    // Pinned leads in spite of its empty scope, Off is excluded in spite of its 50 uses, and after
    // iPhone (5) and Recent (1) the two unused terms are sorted by name, unlike in the prompt,
    // where ties keep the input order.
    EXPECT_EQ(contents(selectAll({lower, bravo, upper, off, alpha, recent, pinnedOff})),
              (QStringList{QStringLiteral("Pinned"), QStringLiteral("iPhone"), QStringLiteral("Recent"),
                           QStringLiteral("Alpha"), QStringLiteral("bravo")}));

    DictionaryEntries many;
    for (int i = 0; i < 250; ++i)
        many.push_back(
            entry({QStringLiteral("term%1").arg(i, 3, 10, QLatin1Char('0')), {}, {}, transcription, false, 1000 - i}));
    // The rejected term ranks first with 5000 uses. Getting a full 200 terms, 000 to 199, shows
    // that filtering comes before counting, or it would have taken a place.
    many.insert(many.begin(), entry({QStringLiteral("too <long>"), {}, {}, transcription, false, 5000}));
    const auto taken = selectAll(many);
    ASSERT_EQ(taken.size(), 200u);
    EXPECT_EQ(taken.front().content, QStringLiteral("term000"));
    EXPECT_EQ(taken.back().content, QStringLiteral("term199"));
}

TEST(VocabularyBlock, ListsTransformationEntriesThenTheOverflowOnce)
{
    const auto both = entry({QStringLiteral("Kubernetes"),
                             {QStringLiteral("cube an eighties")},
                             {},
                             transcription | transformation,
                             false,
                             0,
                             std::nullopt,
                             QStringLiteral("container platform")});
    const auto speechOnly = entry({QStringLiteral("Québec"), {}, {}, transcription, false, 0, std::nullopt, QString()});
    const auto llmOnly = entry({QStringLiteral("Tirn"), {}, {}, transformation});
    // Transformation entries come first in their given order, then overflow ones not listed yet:
    // Kubernetes is in both lists and appears once, and Québec, which lacks that scope, enters
    // only through the overflow. Its empty note adds no dash.
    EXPECT_EQ(Injector::llmVocabularyBlock({both, speechOnly, llmOnly}, {speechOnly, both}),
              QStringLiteral("<vocabulary>\n"
                             "Use exactly these spellings and forms when the input mentions them:\n"
                             "- Kubernetes (heard as: cube an eighties) \u2014 container platform\n"
                             "- Tirn\n"
                             "- Québec\n"
                             "</vocabulary>"));
    EXPECT_EQ(Injector::llmVocabularyBlock({speechOnly}, {}), QString());
    EXPECT_EQ(Injector::entryLine(*speechOnly), QStringLiteral("- Québec"));
    EXPECT_EQ(Injector::displayLine(*both), QStringLiteral("Kubernetes (also: cube an eighties)"));

    // Straight from the prompt's overflow: an entry that did not fit is listed once.
    const auto big = entry({QString(900, QLatin1Char('b')), {}, {}, transcription | transformation});
    // 12 + 900 + 2 = 914 is over 896, so the long entry overflows; as it also has the
    // transformation scope, it would appear twice if the block didn't drop repeats.
    const auto prompt = Injector::vocabularyPrompt({big, speechOnly}, 224);
    ASSERT_EQ(prompt.overflow.size(), 1u);
    const QString block = Injector::llmVocabularyBlock({big, speechOnly}, prompt.overflow);
    EXPECT_EQ(block.count(big->term), 1);
}

TEST(DictionaryReplacements, WholeWordsInAnyCaseWithUnicodeBoundaries)
{
    // Leaving the replacement text out makes the term the target, and then only the pronunciation
    // is looked for; with a text, the term is looked for as well.
    const auto quebec = [](std::optional<QString> replacementText) {
        return entry({QStringLiteral("Québec"), {QStringLiteral("kebek")}, replacementText, replacement});
    };
    struct Case {
        const char* name;
        DictionaryEntries entries;
        QString text;
        QString expected;
    };
    // A match needs a word boundary at both ends, where accented letters, digits, underscores and
    // combining marks belong to the word. The boundary is a change between word and non-word
    // characters, so c++ matches before x but not before a space. Forms and targets are literal,
    // neither patterns nor group references. Entries run one after another on the result so far:
    // kebek becomes QC, which the second entry turns into Quebec City. Within one entry the
    // longest form wins, wherever it stands in the list.
    const Case cases[] = {
        {"forms in any case",
         {quebec({})},
         QStringLiteral("kebek Kebek KEBEK kebeks quebec"),
         QStringLiteral("Québec Québec Québec kebeks quebec")},
        {"part of a word",
         {quebec({})},
         QStringLiteral("kebe kebek_x kebek2 xkebek"),
         QStringLiteral("kebe kebek_x kebek2 xkebek")},
        {"term variants stay",
         {quebec({})},
         QStringLiteral("québec QUÉBEC quebec"),
         QStringLiteral("québec QUÉBEC quebec")},
        {"replacement text",
         {quebec(QStringLiteral("QC"))},
         QStringLiteral("kebek, québec et QUÉBEC!"),
         QStringLiteral("QC, QC et QC!")},
        {"empty replacement is absent", {quebec(QString())}, QStringLiteral("kebek"), QStringLiteral("Québec")},
        {"punctuation around", {quebec({})}, QStringLiteral("(kebek) «kebek»."), QStringLiteral("(Québec) «Québec».")},
        {"accented neighbour is a letter",
         {quebec({})},
         QStringLiteral("ékebek kebeké"),
         QStringLiteral("ékebek kebeké")},
        {"combining mark belongs to the word",
         {entry({QStringLiteral("Cue"), {QStringLiteral("que")}, {}, replacement})},
         QStringLiteral("Que\u0301bec que"),
         QStringLiteral("Que\u0301bec Cue")},
        {"several words",
         {entry({QStringLiteral("New York"), {QStringLiteral("new york city")}, {}, replacement})},
         QStringLiteral("new york city, new  york city"),
         QStringLiteral("New York, new  york city")},
        {"no replacement flag",
         {entry({QStringLiteral("Québec"), {QStringLiteral("kebek")}, {}, transcription | transformation})},
         QStringLiteral("kebek"),
         QStringLiteral("kebek")},
        {"dollar sign is literal",
         {entry({QStringLiteral("$0 \\1 $$"), {QStringLiteral("cash")}, {}, replacement})},
         QStringLiteral("cash now"),
         QStringLiteral("$0 \\1 $$ now")},
        {"backslash is literal",
         {entry({QStringLiteral("x"), {QStringLiteral("path")}, QStringLiteral("C:\\dir\\"), replacement})},
         QStringLiteral("the path"),
         QStringLiteral("the C:\\dir\\")},
        {"metacharacters in a form",
         {entry({QStringLiteral("Node"), {QStringLiteral("node.js"), QStringLiteral("a+b")}, {}, replacement})},
         QStringLiteral("node.js nodexjs a+b aab"),
         QStringLiteral("Node nodexjs Node aab")},
        {"form ending in a symbol needs a word after it",
         {entry({QStringLiteral("Cpp"), {QStringLiteral("c++")}, {}, replacement})},
         QStringLiteral("c++ c++x"),
         QStringLiteral("c++ Cppx")},
        {"order of entries",
         {quebec(QStringLiteral("QC")),
          entry({QStringLiteral("Quebec City"), {QStringLiteral("QC")}, {}, replacement})},
         QStringLiteral("kebek"),
         QStringLiteral("Quebec City")},
        {"longest form at a place wins",
         {entry({QStringLiteral("NYC"), {QStringLiteral("new"), QStringLiteral("new york")}, {}, replacement})},
         QStringLiteral("new york new"),
         QStringLiteral("NYC NYC")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Injector::applyReplacements(c.text, c.entries), c.expected) << c.name;
}

TEST(DictionaryReplacements, TargetContainingItsSourceDoesNotGrow)
{
    const DictionaryEntries entries = {
        entry({QStringLiteral("Tirn"), {QStringLiteral("tern")}, QStringLiteral("Tirn App"), replacement})};
    // The source Tirn is part of the target Tirn App. A plain second pass would give "Tirn App
    // App", so a match that already sits inside the target has to be left alone.
    const QString once = Injector::applyReplacements(QStringLiteral("I use Tirn and tern."), entries);
    EXPECT_EQ(once, QStringLiteral("I use Tirn App and Tirn App."));
    EXPECT_EQ(Injector::applyReplacements(once, entries), once);
    // The term's own spelling in another case still becomes the target.
    EXPECT_EQ(Injector::applyReplacements(QStringLiteral("tirn"), entries), QStringLiteral("Tirn App"));

    // Here the source is the end of the target instead of its start, so the text before the match
    // matters: the first App already follows Tirn and stays, the second is replaced.
    const DictionaryEntries prefix = {entry({QStringLiteral("App"), {}, QStringLiteral("Tirn App"), replacement})};
    EXPECT_EQ(Injector::applyReplacements(QStringLiteral("Tirn App, app"), prefix),
              QStringLiteral("Tirn App, Tirn App"));
}

namespace {

// Entries saved in a real store file; `recordUsage` writes through the main context.
class DictionaryUsageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A file named after the running test keeps the entries of one test away from the next.
        const QString file = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        auto container = ModelContainer::open(
            {StoreConfiguration{QStringLiteral("dictionary"),
                                QDir(AppPaths::appSupportDir()).filePath(file + QStringLiteral(".store")),
                                {&DictionaryEntry::recordType()},
                                {}}});
        ASSERT_TRUE(container.has_value());
        m_container = *container;
        Clock::setOverride([] { return day(20); });
        QObject::connect(m_container.get(), &ModelContainer::didSave, [this] { ++m_saves; });
    }
    void TearDown() override { Clock::clearOverride(); }

    DictionaryEntries store(const std::vector<EntrySpec>& specs)
    {
        DictionaryEntries entries;
        for (const auto& spec : specs) {
            entries.push_back(entry(spec));
            context().insert(entries.back());
        }
        EXPECT_TRUE(context().save());
        // The save that sets up the data does not count; the tests look only at what recordUsage
        // does.
        m_saves = 0;
        return entries;
    }

    // The counts as another context reads them from the file, by term.
    QMap<QString, std::pair<qint64, std::optional<QDateTime>>> saved()
    {
        QMap<QString, std::pair<qint64, std::optional<QDateTime>>> out;
        // A separate context does not show changes that are still unsaved in the main one, so a
        // count seen here was really written. The map is keyed by term, which must therefore be
        // different for each entry.
        auto other = m_container->makeContext();
        const auto fetched = other->fetch<DictionaryEntry>();
        EXPECT_TRUE(fetched.has_value());
        for (const auto& e : fetched.value_or({}))
            out.insert(e->term, {e->usageCount, e->lastUsedAt});
        return out;
    }

    ModelContext& context() { return m_container->mainContext(); }

    std::shared_ptr<ModelContainer> m_container;
    int m_saves = 0;
};

} // namespace

TEST_F(DictionaryUsageTest, EachEntryFoundCountsOnceAndIsSaved)
{
    // The Tirn entry has no scope, which does not stop it from being counted. The blank entry
    // guards against matching the spaces between words.
    const auto entries = store({
        {QStringLiteral("Québec"), {QStringLiteral("kebek")}, {}, replacement, false, 4, day(1)},
        {QStringLiteral("Tirn"), {}, {}, 0},
        {QStringLiteral("Kubernetes"), {QStringLiteral("cube an eighties")}},
        {QStringLiteral("Absent")},
        {QStringLiteral("  "), {QStringLiteral(" ")}},
    });
    DictionaryInjector::recordUsage(QStringLiteral("québec, Québec and QUÉBEC with tirn on CUBE AN EIGHTIES; absentee"),
                                    entries, context());
    EXPECT_EQ(m_saves, 1);
    const auto counts = saved();
    // Three occurrences raise the count by one, from 4 to 5, and the date moves from day 1 to day
    // 20.
    EXPECT_EQ(counts[QStringLiteral("Québec")], std::make_pair(qint64(5), std::optional<QDateTime>(day(20))));
    EXPECT_EQ(counts[QStringLiteral("Tirn")], std::make_pair(qint64(1), std::optional<QDateTime>(day(20))));
    EXPECT_EQ(counts[QStringLiteral("Kubernetes")], std::make_pair(qint64(1), std::optional<QDateTime>(day(20))));
    EXPECT_EQ(counts[QStringLiteral("Absent")], std::make_pair(qint64(0), std::optional<QDateTime>()));
    EXPECT_EQ(counts[QStringLiteral("  ")].first, 0);
}

TEST_F(DictionaryUsageTest, NoMatchOrEmptyTextWritesNothing)
{
    const auto entries = store({{QStringLiteral("Québec"), {QStringLiteral("kebek")}}});
    DictionaryInjector::recordUsage(QStringLiteral("quebec kebeks"), entries, context());
    DictionaryInjector::recordUsage(QString(), entries, context());
    EXPECT_EQ(m_saves, 0);
    // Checked besides the save count, since a changed entry left unsaved would be written by some
    // later save.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(saved()[QStringLiteral("Québec")].first, 0);
}
