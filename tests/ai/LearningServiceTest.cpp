// The learning page's service: what it sends to the analyzer, the message it keeps, and the
// user's decisions on suggestions.
#include "ai/LearningService.h"

#include "LLMTestFixture.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/PromptPreset.h"
#include "support/Await.h"

namespace tirn {

namespace {

class LearningServiceTest : public test::LLMTestFixture {
protected:
    std::vector<const RecordType*> recordTypes() const override
    {
        return {&Transcription::recordType(), &DictionaryEntry::recordType(), &LearningSuggestion::recordType(),
                &PromptPreset::recordType()};
    }

    std::shared_ptr<Transcription> dictation(const QString& text, std::optional<QString> edit)
    {
        auto t = std::make_shared<Transcription>(text, 3, QStringLiteral("Normal"), QStringLiteral("groq"),
                                                 QStringLiteral("whisper-large-v3-turbo"), false);
        t->userEditedText = std::move(edit);
        context->insert(t);
        return t;
    }

    std::shared_ptr<LearningSuggestion> suggestion(const QString& kind, std::optional<QString> term, qint64 scopes = 0)
    {
        auto s = std::make_shared<LearningSuggestion>();
        s->kindRaw = kind;
        s->title = QStringLiteral("Titre");
        s->suggestedTerm = std::move(term);
        s->suggestedScopesRaw = scopes;
        context->insert(s);
        EXPECT_TRUE(context->save());
        return s;
    }

    std::vector<std::shared_ptr<DictionaryEntry>> entries()
    {
        ModelContext fresh(*container);
        return fresh.fetch<DictionaryEntry>().value();
    }
};

} // namespace

TEST_F(LearningServiceTest, NothingCorrectedAsksNoModel)
{
    dictation(QStringLiteral("pas corrigée"), std::nullopt);
    auto analysed = dictation(QStringLiteral("déjà vue"), QStringLiteral("Déjà vue."));
    analysed->analyzedAt = QDateTime::currentDateTimeUtc();
    auto purged = dictation(QStringLiteral("purgée"), QStringLiteral("Purgée."));
    purged->purgedAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(context->save());
    LearningService service(client, *context);
    test::await(service.runAnalysis());
    EXPECT_EQ(service.analysisMessage(), QStringLiteral("Rien à analyser — corrige d'abord des dictées."));
    EXPECT_FALSE(service.isAnalyzing());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(LearningServiceTest, AnalysedDictationsAreStampedEvenWithoutSuggestion)
{
    auto corrected = dictation(QStringLiteral("bonjour"), QString()); // an empty correction counts
    ASSERT_TRUE(context->save());
    server.reply("/v1/messages", 200, anthropicAnswer(QStringLiteral("{\"suggestions\": []}")));
    LearningService service(client, *context);
    service.analyze();
    EXPECT_TRUE(service.isAnalyzing());
    ASSERT_TRUE(test::spinUntil([&] { return !service.isAnalyzing(); }));
    EXPECT_EQ(service.analysisMessage(), QStringLiteral("Aucune nouvelle suggestion."));
    EXPECT_EQ(server.requestCount(), 1u);
    ModelContext fresh(*container);
    EXPECT_TRUE(fresh.fetchByID<Transcription>(corrected->id)->analyzedAt.has_value());

    // Suggestions are counted in the message; a failure shows its own text.
    corrected->analyzedAt.reset();
    ASSERT_TRUE(context->save());
    server.reply("/v1/messages", 200,
                 anthropicAnswer(QStringLiteral(
                     R"({"suggestions": [{"kind": "newEntry", "title": "Tirn", "rationale": "r", "term": "Tirn"}]})")));
    test::await(service.runAnalysis());
    EXPECT_EQ(service.analysisMessage(), QStringLiteral("1 suggestion(s) à examiner."));
    corrected->analyzedAt.reset();
    ASSERT_TRUE(context->save());
    server.reply("/v1/messages", 500, R"({"error": {"message": "overloaded"}})");
    test::await(service.runAnalysis());
    ASSERT_TRUE(service.analysisMessage().has_value());
    EXPECT_NE(service.analysisMessage(), QStringLiteral("Aucune nouvelle suggestion."));
    EXPECT_FALSE(service.analysisMessage()->isEmpty());
}

TEST_F(LearningServiceTest, AcceptingAVocabularySuggestionMakesAnEntryOfTheLearning)
{
    LearningService service(client, *context);
    auto s = suggestion(QStringLiteral("newEntry"), QStringLiteral("  Tirn\t"), 0);
    s->suggestedPronunciationsRaw = QStringLiteral(" tirne , ,teer ");
    s->suggestedReplacement = QStringLiteral("  ");
    service.accept(*s);
    EXPECT_EQ(s->statusRaw, QStringLiteral("accepted"));
    EXPECT_TRUE(s->reviewedAt.has_value());
    auto stored = entries();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->term, QStringLiteral("Tirn"));
    EXPECT_EQ(stored[0]->origin, QStringLiteral("ai"));
    EXPECT_EQ(stored[0]->scopesRaw, 5) << "scopes 0 become the default";
    EXPECT_EQ(stored[0]->pronunciationsRaw, QStringLiteral("tirne,teer"));
    EXPECT_FALSE(stored[0]->replacement.has_value());
    EXPECT_FALSE(stored[0]->lastEditedDeviceID.isEmpty());

    // Given scopes stay; an unknown kind is a vocabulary entry.
    auto scoped = suggestion(QStringLiteral("whatever"), QStringLiteral("Anne"), 2);
    service.accept(*scoped);
    stored = entries();
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& e : stored) {
        if (e->term == QStringLiteral("Anne")) {
            EXPECT_EQ(e->scopesRaw, 2);
        }
    }
}

TEST_F(LearningServiceTest, ABlankTermIsRefusedAndAPromptAdjustmentIsKeptAsAStyleRule)
{
    LearningService service(client, *context);
    for (const std::optional<QString>& term :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral(" \t "))}) {
        auto blank = suggestion(QStringLiteral("newEntry"), term);
        service.accept(*blank);
        EXPECT_EQ(blank->statusRaw, QStringLiteral("rejected"));
        EXPECT_TRUE(blank->reviewedAt.has_value());
    }
    EXPECT_TRUE(entries().empty());

    auto adjustment = suggestion(QStringLiteral("promptAdjustment"), std::nullopt);
    adjustment->suggestedPromptText = QStringLiteral("Tutoie.");
    service.accept(*adjustment);
    ModelContext fresh(*container);
    const auto stored = fresh.fetchByID<LearningSuggestion>(adjustment->id);
    EXPECT_EQ(stored->kindRaw, QStringLiteral("styleRule"));
    EXPECT_EQ(stored->statusRaw, QStringLiteral("accepted"));
    EXPECT_EQ(stored->suggestedPromptText, QStringLiteral("Tutoie."));
    EXPECT_TRUE(entries().empty());

    auto refused = suggestion(QStringLiteral("newEntry"), QStringLiteral("Tirn"));
    service.refuse(*refused);
    EXPECT_EQ(refused->statusRaw, QStringLiteral("rejected"));
    EXPECT_TRUE(entries().empty());
}

} // namespace tirn
