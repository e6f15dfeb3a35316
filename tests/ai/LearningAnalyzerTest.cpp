/*
 * Exercises the learning analyzer at two levels: its static helpers, which pick, clean and
 * serialise dictations, and whole calls to analyze(), which go either to a scripted HTTP server or
 * to a fake on-device model. A test inserts dictations into the fixture's context, queues a reply,
 * runs the analysis and then compares three results: the returned count or error, the analyzer's
 * lastError, and the records left behind. A reply has to be queued before analyze() is awaited.
 * The current on-device model, the language setting and the LANGUAGE variable live outside the
 * fixture, so tests that change them put them back.
 */
#include "ai/LearningAnalyzer.h"

#include "LLMTestFixture.h"
#include "core/APIPricing.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/PromptPreset.h"
#include "support/Await.h"
#include "support/FakeOnDeviceLanguageModel.h"

#include <QJsonArray>

using namespace tirn;

namespace {

using Dictations = std::vector<std::shared_ptr<Transcription>>;

class LearningAnalyzerTest : public test::LLMTestFixture {
protected:
    // One analyzer serves a whole test, so lastError carries over between successive analyses;
    // FailedCallStoresNothing relies on that to see the error cleared.
    LearningAnalyzer analyzer{&client};
    // A fixed UTC start keeps creation times independent of the clock and the time zone of the
    // machine.
    const QDateTime base = QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC);

    // Lists the types these tests insert or read back. Dictionary entries and prompt presets are
    // handed straight to payload() and never inserted, so they are not needed here.
    std::vector<const RecordType*> recordTypes() const override
    {
        return {&Transcription::recordType(), &LearningSuggestion::recordType()};
    }

    // The hour decides the newest-first order, so 11 ranks before 10. The record is inserted but
    // not saved; tests that compare stored state save the context themselves. Leaving out the edit
    // differs from passing QString(), which gives an edit that is present but empty.
    std::shared_ptr<Transcription> dictation(const QString& text, int hour, std::optional<QString> edit = std::nullopt)
    {
        auto t = std::make_shared<Transcription>(text, 1.0, "Courriel", "groq", "m", false);
        t->createdAt = base.addSecs(hour * 3600);
        t->userEditedText = edit;
        context->insert(t);
        return t;
    }

    // The user message is a fixed sentence followed by JSON, so the JSON starts right after the
    // prefix. The prefix check does not stop the test; text that fails to parse gives an empty
    // object, and the caller's size check then fails.
    static QJsonObject payloadOf(const QString& userMessage)
    {
        const QString prefix = "Analyze this dataset and return suggestions per the format in the system prompt.\n\n";
        EXPECT_TRUE(userMessage.startsWith(prefix));
        return QJsonDocument::fromJson(userMessage.mid(prefix.size()).toUtf8()).object();
    }
    // Reads through a second context on the same container, so the result shows what was really
    // stored and not objects still held by the working context.
    std::vector<std::shared_ptr<LearningSuggestion>> storedSuggestions()
    {
        ModelContext fresh(*container);
        return fresh.fetch<LearningSuggestion>().value();
    }
};

// chooseCases() drops purged, pending and already analysed dictations, puts real edits first,
// orders each group newest first and applies the limit last.
TEST_F(LearningAnalyzerTest, EditedCasesComeFirstThenTheNewestUnedited)
{
    auto edited10 = dictation("texte de dix heures", 10, QStringLiteral("Texte de dix heures."));
    auto edited11 = dictation("texte de onze heures", 11, QStringLiteral("Texte de onze heures!"));
    auto plain12 = dictation("midi", 12);
    // The edit differs from the raw text "x" but equals the AI output set on the next line, so the
    // output is the reference and this counts as unedited.
    auto sameAsAI = dictation("x", 13, QStringLiteral("sortie IA"));
    sameAsAI->aiOutputText = QStringLiteral("sortie IA");
    // QString() fills the optional with an empty string, which exercises the empty-edit rule and
    // not the missing-edit one.
    auto emptyEdit = dictation("y", 14, QString());
    auto canonical = dictation("café", 15, QStringLiteral("cafe\u0301")); // the same text, decomposed
    auto purged = dictation("purgée", 16, QStringLiteral("Purgée."));
    purged->purgedAt = base;
    auto pending = dictation("en attente", 17, QStringLiteral("En attente."));
    pending->offlinePendingAt = base;
    auto analyzed = dictation("déjà vue", 18, QStringLiteral("Déjà vue."));
    analyzed->analyzedAt = base;

    // The input is shuffled on purpose, so the expected order can come from nothing but
    // chooseCases().
    const Dictations all = {plain12, edited10, sameAsAI, purged, edited11, emptyEdit, pending, analyzed, canonical};
    const Dictations cases = LearningAnalyzer::chooseCases(all, 30);
    // Edits at hours 11 and 10 lead although four unedited cases are newer; those follow as 15,
    // 14, 13, 12. Shared pointers compare by identity, so the very same records must come back.
    EXPECT_EQ(cases, (Dictations{edited11, edited10, canonical, emptyEdit, sameAsAI, plain12}));
    // With a limit of 3, both edits are kept and one place is left, which goes to the newest
    // unedited case, hour 15.
    EXPECT_EQ(LearningAnalyzer::chooseCases(all, 3), (Dictations{edited11, edited10, canonical}));
    EXPECT_TRUE(LearningAnalyzer::chooseCases(all, 0).empty());

    const QJsonObject payload = QJsonDocument::fromJson(LearningAnalyzer::payload(cases, {}, {}, false)).object();
    const QJsonArray json = payload["cases"].toArray();
    ASSERT_EQ(json.size(), 6);
    // Comparing the whole object also catches an unexpected extra key. With no replacement result
    // or AI output set, afterReplace repeats the raw text and aiOutput is an empty string.
    EXPECT_EQ(json[0].toObject(),
              QJsonObject({{"raw", "texte de onze heures"},
                           {"afterReplace", "texte de onze heures"},
                           {"aiOutput", ""},
                           {"userEdit", "Texte de onze heures!"},
                           {"edited", true},
                           {"modeName", "Courriel"}}));
    // Index 4 is sameAsAI in the order checked above. An unedited case leaves the userEdit key out
    // altogether instead of sending it empty.
    const QJsonObject unedited = json[4].toObject();
    EXPECT_FALSE(unedited["edited"].toBool()) << "an edit equal to the AI output is no edit";
    EXPECT_FALSE(unedited.contains("userEdit"));
    EXPECT_EQ(unedited["aiOutput"].toString(), QStringLiteral("sortie IA"));
    EXPECT_FALSE(json[3].toObject()["edited"].toBool()) << "an empty edit is no edit";
}

TEST_F(LearningAnalyzerTest, TextsAreCutThenScrubbed)
{
    const QString text = "Appelle 5145551234 en 2024, code 123, écris à jean.dupont@exemple.ca demain";
    // The ten-digit and four-digit runs are masked while the three-digit code stays. The flag
    // switches the masking, and without it this short text comes back unchanged.
    EXPECT_EQ(LearningAnalyzer::prepareCaseText(text, true),
              QStringLiteral("Appelle [NUM] en [NUM], code 123, écris à [EMAIL] demain"));
    EXPECT_EQ(LearningAnalyzer::prepareCaseText(text, false), text);

    // 2500 characters exceed the 2000 limit, and each é takes two bytes in UTF-8, so a cut made by
    // bytes would give a different length.
    const QString longText = QString(2500, QChar(u'é'));
    auto t = dictation("brut", 1, longText);
    // Scopes are a bit mask: 6 is 2 for replacement plus 4 for transformation, and the payload
    // spells them out as names.
    auto entry = std::make_shared<DictionaryEntry>(longText, QStringList{"heard one", "heard two"}, std::nullopt,
                                                   qint64(6), true);
    auto preset = std::make_shared<PromptPreset>(QStringLiteral("Long"), longText, 0);
    const QJsonObject payload =
        QJsonDocument::fromJson(LearningAnalyzer::payload({t}, {entry}, {preset}, true)).object();
    EXPECT_EQ(payload["cases"][0]["userEdit"].toString(), QString(2000, QChar(u'é')));
    EXPECT_EQ(payload["existingPrompts"][0].toObject(),
              QJsonObject({{"name", "Long"}, {"prompt", QString(2000, QChar(u'é'))}}));
    // The dictionary term keeps all 2500 characters; the cut applies to case texts and preset
    // prompts, not to terms.
    EXPECT_EQ(payload["existingDictionary"][0].toObject(),
              QJsonObject({{"term", longText},
                           {"pronunciations", QJsonArray{"heard one", "heard two"}},
                           {"scopes", QJsonArray{"replacement", "transformation"}},
                           {"isPinned", true}}));

    // The cut counts user-perceived characters, then the mask may lengthen the text.
    const QString digits = QString(1998, QChar(u'a')) + "12345";
    // 1998 letters and 5 digits make 2003 characters, so the cut leaves "12", too short a run to
    // mask. Masking first would have produced [NUM] and then cut it to "[N".
    EXPECT_EQ(LearningAnalyzer::prepareCaseText(digits, true), QString(1998, QChar(u'a')) + "12");
    // Exactly 2000 characters, so nothing is cut; the four digits then become the five characters
    // of [NUM] and the result is 2001 long.
    EXPECT_EQ(LearningAnalyzer::prepareCaseText(QString(1996, QChar(u'a')) + "1234", true),
              QString(1996, QChar(u'a')) + "[NUM]");
}

// Follows one cloud analysis from request to stored records. Eight suggestions come back and four
// survive, and the three dictations split the price of the call.
TEST_F(LearningAnalyzerTest, CloudAnalysisStoresSuggestionsStampsCasesAndSharesTheCost)
{
    auto a = dictation("bonjour marie", 9, QStringLiteral("Bonjour Marie,"));
    auto b = dictation("merci", 10);
    auto c = dictation("à plus", 11);
    // An earlier cost on one dictation shows that the new share is added to it and does not
    // replace it.
    a->aiCostUSD = 0.5;
    ASSERT_TRUE(context->save());
    // The JSON sits inside prose and a code fence, so it has to be extracted first. The first four
    // items are kept. The others fall for an empty ruleText (promptText does not stand in for it),
    // a kind in the wrong letter case, an empty term and an unknown kind.
    const QString reply = R"(Here you go:
```json
{"suggestions": [
 {"kind": "newEntry", "title": "", "rationale": "case 1", "term": "Mélanie", "pronunciations": ["mélanie", "mes lanie"],
  "scopes": ["Transcription", "REPLACEMENT", "elsewhere"]},
 {"kind": "newEntry", "title": "Sans portée", "rationale": "r", "term": "Tirn", "replacement": ""},
 {"kind": "styleRule", "title": "", "rationale": "r", "ruleText": "Start emails with Bonjour."},
 {"kind": "promptAdjustment", "title": "Ajustement", "rationale": "r", "promptText": "Use commas after greetings."},
 {"kind": "styleRule", "title": "Vide", "rationale": "r", "ruleText": "", "promptText": "ignored"},
 {"kind": "NewEntry", "title": "Casse", "rationale": "r", "term": "X"},
 {"kind": "newEntry", "title": "Vide", "rationale": "r", "term": ""},
 {"kind": "other", "title": "Autre", "rationale": "r"}
]}
```
Bonne journée!)";
    // The two token counts are the same as those given to llmCost() below, which makes the
    // expected price computable.
    server.reply("/v1/messages", 200, anthropicAnswer(reply, 20000, 3000));

    auto result = test::await(
        analyzer.analyze({a, b, c}, AIProvider::claude, "claude-sonnet-4-6", {}, {}, 30, true, context.get()));
    ASSERT_TRUE(result) << result.error().localizedDescription().toStdString();
    EXPECT_EQ(*result, 4);
    EXPECT_FALSE(analyzer.lastError().has_value());
    EXPECT_FALSE(analyzer.isAnalyzing());

    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests()[0];
    const QJsonObject body = jsonBody(request);
    EXPECT_EQ(body["max_tokens"].toInt(), 4096);
    EXPECT_EQ(body["model"].toString(), QStringLiteral("claude-sonnet-4-6"));
    EXPECT_EQ(body["system"].toString(), LearningAnalyzer::systemPrompt()) << "an English interface gets no suffix";
    const QJsonArray cases = payloadOf(firstTurn(request))["cases"].toArray();
    ASSERT_EQ(cases.size(), 3);
    // The edited dictation comes first although it is the oldest, at hour 9; the unedited ones
    // follow newest first, so hour 11 is next.
    EXPECT_EQ(cases[0]["userEdit"].toString(), QStringLiteral("Bonjour Marie,"));
    EXPECT_EQ(cases[1]["raw"].toString(), QStringLiteral("à plus"));

    const auto stored = storedSuggestions();
    ASSERT_EQ(stored.size(), 4u);
    // Keying by title works because the four titles differ. Two items arrived with an empty title
    // and got one: the entry takes its term, the rule takes "Style rule".
    std::map<QString, std::shared_ptr<LearningSuggestion>> byTitle;
    for (const auto& s : stored) {
        byTitle[s->title] = s;
        EXPECT_EQ(s->statusRaw, QStringLiteral("pending"));
    }
    const auto melanie = byTitle.at("Mélanie");
    EXPECT_EQ(melanie->kindRaw, QStringLiteral("newEntry"));
    // Scope names match in any letter case and unknown ones are skipped: Transcription is 1,
    // REPLACEMENT is 2, "elsewhere" adds nothing, total 3.
    EXPECT_EQ(melanie->suggestedScopesRaw, 3);
    EXPECT_EQ(melanie->suggestedPronunciationsRaw, QStringLiteral("mélanie,mes lanie"));
    // A missing replacement key stays unset, whereas the empty string in "Sans portée" is stored
    // as an empty value. The two must not be merged on this path.
    EXPECT_FALSE(melanie->suggestedReplacement.has_value());
    EXPECT_EQ(byTitle.at("Sans portée")->suggestedScopesRaw, 0);
    EXPECT_EQ(byTitle.at("Sans portée")->suggestedReplacement, QString()) << "an empty replacement stays empty";
    EXPECT_EQ(byTitle.at("Style rule")->suggestedPromptText, QStringLiteral("Start emails with Bonjour."));
    // A promptAdjustment is stored under the styleRule kind, with its text taken from promptText
    // where a styleRule uses ruleText.
    EXPECT_EQ(byTitle.at("Ajustement")->kindRaw, QStringLiteral("styleRule"));
    EXPECT_EQ(byTitle.at("Ajustement")->suggestedPromptText, QStringLiteral("Use commas after greetings."));

    const double cost = APIPricing::llmCost(QStringLiteral("claude-sonnet-4-6"), 20000, 3000);
    // A price of zero would let the sharing check pass without proving that any cost was booked.
    ASSERT_GT(cost, 0);
    ModelContext fresh(*container);
    const auto saved = fresh.fetch<Transcription>().value();
    ASSERT_EQ(saved.size(), 3u);
    for (const auto& t : saved) {
        EXPECT_TRUE(t->analyzedAt.has_value());
        ASSERT_TRUE(t->aiCostUSD.has_value());
        // Each dictation gets a third of the cost, edited or not; the first ends at 0.5 plus that
        // third.
        EXPECT_DOUBLE_EQ(*t->aiCostUSD, (t->text == "bonjour marie" ? 0.5 : 0.0) + cost / 3);
    }
}

// A reply that parses counts as a finished analysis even when it yields no suggestion: the call
// succeeds with 0, the dictation is stamped, and lastError still carries a message for the user.
TEST_F(LearningAnalyzerTest, RepliesThatDecodeStampTheCasesEvenWithNothingToSuggest)
{
    auto a = dictation("un", 1, QStringLiteral("Un."));
    ASSERT_TRUE(context->save());
    const QList<QString> replies = {
        "D'accord. {\"suggestions\": []} Voilà.",
        "{\"suggestions\": [{\"kind\": \"other\", \"title\": \"t\", \"rationale\": \"r\"}]}", // every item dropped
    };
    for (const QString& reply : replies) {
        // The previous round stamped this dictation. Without the reset no case would be left, no
        // request would go out and lastError would be empty.
        a->analyzedAt.reset();
        server.reply("/v1/messages", 200, anthropicAnswer(reply));
        auto result = test::await(analyzer.analyze({a}, AIProvider::claude, "m", {}, {}, 30, true, context.get()));
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, 0) << reply.toStdString();
        EXPECT_EQ(analyzer.lastError(), QStringLiteral("The analyzer returned no actionable suggestions."));
        EXPECT_TRUE(a->analyzedAt.has_value());
    }
    EXPECT_TRUE(storedSuggestions().empty());
}

// One malformed item rejects the whole reply, unlike an item that is well formed but unusable,
// which is just dropped. The cost is still shared out, yet no dictation is stamped, so the same
// cases can be sent again.
TEST_F(LearningAnalyzerTest, UnreadableRepliesBookTheCostButLeaveTheCorrectionsForTheNextAnalysis)
{
    // The faults are: no JSON at all, a required field missing, a number where text is expected,
    // and JSON that breaks off. In the last one the first item is complete, but it is not
    // salvaged.
    const QList<QString> replies = {
        "no json here",
        "{\"suggestions\": [{\"kind\": \"styleRule\", \"title\": \"t\", \"ruleText\": \"r\"}]}", // rationale missing
        "{\"suggestions\": [{\"kind\": \"newEntry\", \"title\": \"t\", \"rationale\": \"r\", \"term\": 5}]}",
        // Cut at the token limit in the middle of the second item.
        "{\"suggestions\": [{\"kind\": \"newEntry\", \"title\": \"t\", \"rationale\": \"r\", \"term\": \"Tirn\"}, "
        "{\"kind\": \"styleRule\", \"title\": \"Virgules\", \"rationale\": \"cas 1\", \"ruleText\": \"Mets une vir",
    };
    const double cost = APIPricing::llmCost(QStringLiteral("claude-sonnet-4-6"), 20000, 3000);
    ASSERT_GT(cost, 0);
    for (const QString& reply : replies) {
        SCOPED_TRACE(reply.toStdString());
        // Each round uses new dictations, since those of the round before are stamped and already
        // carry a cost.
        auto edited = dictation("bonjour marie", 9, QStringLiteral("Bonjour Marie,"));
        auto plain = dictation("merci", 10);
        ASSERT_TRUE(context->save());
        server.reply("/v1/messages", 200, anthropicAnswer(reply, 20000, 3000));
        auto result = test::await(analyzer.analyze({edited, plain}, AIProvider::claude, "claude-sonnet-4-6", {}, {}, 30,
                                                   true, context.get()));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().localizedDescription(),
                  QStringLiteral("Could not read the response from the server."));
        EXPECT_EQ(analyzer.lastError(), QStringLiteral("Could not read the response from the server."));
        EXPECT_FALSE(analyzer.isAnalyzing());

        ModelContext fresh(*container);
        const auto saved = fresh.fetch<Transcription>().value();
        for (const auto& t : saved) {
            // The store still holds the pairs from earlier rounds, so the check is narrowed to the
            // two dictations of this one.
            if (t->id != edited->id && t->id != plain->id)
                continue;
            EXPECT_FALSE(t->analyzedAt.has_value()) << "an unread reply marks nothing as analysed";
            ASSERT_TRUE(t->aiCostUSD.has_value()) << "the call was paid for all the same";
            // Neither dictation had a cost before, so each holds exactly half of the call, the
            // edited and the unedited one alike.
            EXPECT_DOUBLE_EQ(*t->aiCostUSD, cost / 2);
        }

        // The correction goes out again with the next analysis.
        server.reply("/v1/messages", 200, anthropicAnswer("{\"suggestions\": []}"));
        ASSERT_TRUE(
            test::await(analyzer.analyze({edited, plain}, AIProvider::claude, "m", {}, {}, 30, true, context.get())));
        // The server keeps its requests across rounds, so the last one belongs to the analysis
        // just made. Both dictations are in it again, the edit first.
        const QJsonArray cases = payloadOf(firstTurn(server.requests().back()))["cases"].toArray();
        ASSERT_EQ(cases.size(), 2);
        EXPECT_EQ(cases[0]["userEdit"].toString(), QStringLiteral("Bonjour Marie,"));
        EXPECT_TRUE(edited->analyzedAt.has_value());
    }
    // Four unreadable replies and four empty ones leave no suggestion behind, not even the
    // complete "Tirn" item of the cut reply.
    EXPECT_TRUE(storedSuggestions().empty());
}

// A server error differs from an unreadable reply: no cost is booked, and the dictation stays
// unstamped and available for another attempt.
TEST_F(LearningAnalyzerTest, FailedCallStoresNothing)
{
    auto a = dictation("un", 1, QStringLiteral("Un."));
    ASSERT_TRUE(context->save());
    server.reply("/v1/messages", 500, "<html>oops</html>", "text/html");
    auto result = test::await(analyzer.analyze({a}, AIProvider::claude, "m", {}, {}, 30, true, context.get()));
    ASSERT_FALSE(result);
    EXPECT_EQ(analyzer.lastError(), QStringLiteral("Service error (500). Try again later."));
    EXPECT_FALSE(analyzer.isAnalyzing());
    EXPECT_FALSE(a->analyzedAt.has_value());
    EXPECT_FALSE(a->aiCostUSD.has_value());

    // Nothing fresh: no call at all, and the last error is cleared.
    a->analyzedAt = base;
    // The dictation is now stamped, so there is no case to send and the analysis ends early as a
    // success with 0.
    result = test::await(analyzer.analyze({a}, AIProvider::claude, "m", {}, {}, 30, true, context.get()));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 0);
    EXPECT_FALSE(analyzer.lastError().has_value());
    // The single request is the failed one: it was not repeated, and the second analysis sent
    // nothing.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(LearningAnalyzerTest, FrenchInterfaceAsksForFrenchOnBothPaths)
{
    // These sizes pin the prompt wording, in UTF-8 bytes and line breaks. A deliberate change to
    // either text has to update the numbers here.
    EXPECT_EQ(LearningAnalyzer::systemPrompt().toUtf8().size(), 3204);
    EXPECT_EQ(LearningAnalyzer::systemPrompt().count('\n'), 40);
    EXPECT_EQ(LearningAnalyzer::frenchSuffix().toUtf8().size(), 393);

    // The stored choice affects two things: the suffix added to the system prompt and the language
    // of the analyzer's own messages.
    SettingsSuite::standard().setString(QStringLiteral("murmelbrook.appLanguageChoice"), QStringLiteral("fr-CA"));
    auto a = dictation("un", 1, QStringLiteral("Un."));
    server.reply("/v1/messages", 200, anthropicAnswer("{\"suggestions\": []}"));
    ASSERT_TRUE(test::await(analyzer.analyze({a}, AIProvider::claude, "m", {}, {}, 30, false, context.get())));
    EXPECT_EQ(jsonBody(server.requests()[0])["system"].toString(),
              LearningAnalyzer::systemPrompt() + LearningAnalyzer::frenchSuffix());
    EXPECT_EQ(analyzer.lastError(), QStringLiteral("L'analyse n'a donné aucune suggestion applicable."));

    FakeOnDeviceLanguageModel model;
    // The model is a local object registered by pointer, so the registration has to be cleared
    // before the test returns.
    OnDeviceLanguageModel::setCurrent(&model);
    // The cloud analysis above stamped the dictation; it must be fresh again or the on-device
    // model would not be called.
    a->analyzedAt.reset();
    model.enqueueContent(QJsonObject{{"suggestions", QJsonArray{}}});
    ASSERT_TRUE(
        test::await(analyzer.analyze({a}, AIProvider::appleIntelligence, "ignored", {}, {}, 30, false, context.get())));
    OnDeviceLanguageModel::setCurrent(nullptr);
    ASSERT_EQ(model.calls().size(), 1);
    // The on-device path passes the same prompt and suffix as instructions, where the cloud path
    // uses the system field.
    EXPECT_EQ(model.calls()[0].instructions, LearningAnalyzer::systemPrompt() + LearningAnalyzer::frenchSuffix());
    // The setting would otherwise outlive this test and turn the English messages expected
    // elsewhere into French.
    SettingsSuite::standard().setString(QStringLiteral("murmelbrook.appLanguageChoice"), std::nullopt);
}

TEST_F(LearningAnalyzerTest, SystemLanguagesCountFromTheFirstOneTheApplicationCarries)
{
    // German first, then French: the application carries no German, so the user reads French.
    // The system's language list is read once per process, hence one list in this test.
    const QByteArray previous = qgetenv("LANGUAGE");
    // LANGUAGE holds a colon-separated list in order of preference. This test stores no language
    // choice of its own, so the suffix has to come from this list.
    qputenv("LANGUAGE", "de_DE:fr_FR");
    auto a = dictation("un", 1, QStringLiteral("Un."));
    server.reply("/v1/messages", 200, anthropicAnswer("{\"suggestions\": []}"));
    ASSERT_TRUE(test::await(analyzer.analyze({a}, AIProvider::claude, "m", {}, {}, 30, false, context.get())));
    EXPECT_EQ(jsonBody(server.requests().back())["system"].toString(),
              LearningAnalyzer::systemPrompt() + LearningAnalyzer::frenchSuffix());
    qputenv("LANGUAGE", previous);
}

// The on-device path shares case selection, the user message and stamping with the cloud path, but
// differs in its defaults for scopes and empty replacements, sets no token limit and sends no HTTP
// request.
TEST_F(LearningAnalyzerTest, OnDeviceSuggestions)
{
    FakeOnDeviceLanguageModel model;
    OnDeviceLanguageModel::setCurrent(&model);
    auto a = dictation("un", 1, QStringLiteral("Un."));
    // Builds an item with all its keys present, so a value that does not apply is an empty string
    // and not a missing key.
    auto item = [](QString kind, QString title, QString term, QString replacement, QString rule) {
        return QJsonObject{
            {"kind", kind},    {"title", title}, {"rationale", "r"}, {"term", term}, {"replacement", replacement},
            {"ruleText", rule}};
    };
    // Three of the five items are usable; the rule without text and the entry without a term are
    // dropped.
    model.enqueueContent(QJsonObject{
        {"suggestions",
         QJsonArray{item("newEntry", "", "Québec", "", ""), item("newEntry", "Remplacer", "Tirn", "TIRN", ""),
                    item("styleRule", "", "", "", "Use short sentences."), item("styleRule", "Vide", "", "", ""),
                    item("newEntry", "Sans terme", "", "", "")}}});
    auto result =
        test::await(analyzer.analyze({a}, AIProvider::appleIntelligence, "ignored", {}, {}, 30, true, context.get()));
    // Cleared before the assertions, because a failing ASSERT returns at once and would leave a
    // pointer to a destroyed model. It also sets up the unavailable case at the end.
    OnDeviceLanguageModel::setCurrent(nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 3);
    EXPECT_EQ(server.requestCount(), 0u);
    ASSERT_EQ(model.calls().size(), 1);
    EXPECT_EQ(payloadOf(model.calls()[0].prompt)["cases"].toArray().size(), 1);
    EXPECT_FALSE(model.calls()[0].maxResponseTokens.has_value());
    std::map<QString, std::shared_ptr<LearningSuggestion>> byTitle;
    for (const auto& s : storedSuggestions())
        byTitle[s->title] = s;
    ASSERT_EQ(byTitle.size(), 3u);
    // These items carry no scopes, and the entry gets 5: 1 for transcription plus 4 for
    // transformation. A cloud entry without scopes gets 0.
    EXPECT_EQ(byTitle.at("Québec")->suggestedScopesRaw, 5);
    // An empty replacement means none here, while the cloud path keeps it as an empty value.
    EXPECT_FALSE(byTitle.at("Québec")->suggestedReplacement.has_value());
    EXPECT_EQ(byTitle.at("Remplacer")->suggestedReplacement, QStringLiteral("TIRN"));
    EXPECT_EQ(byTitle.at("Style rule")->suggestedPromptText, QStringLiteral("Use short sentences."));
    EXPECT_TRUE(a->analyzedAt.has_value());
    EXPECT_FALSE(a->aiCostUSD.has_value()) << "the on-device path books no cost";

    // Linux has no on-device model: the analysis fails with the unavailable text.
    a->analyzedAt.reset();
    // The stamp was removed just before, since with no fresh case the analysis would return 0 and
    // never reach the missing model.
    result =
        test::await(analyzer.analyze({a}, AIProvider::appleIntelligence, "ignored", {}, {}, 30, true, context.get()));
    ASSERT_FALSE(result);
    EXPECT_EQ(analyzer.lastError(),
              QStringLiteral("Service error (0): This device does not support Apple Intelligence."));
}

} // namespace
