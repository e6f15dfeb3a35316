// The rewrite of a stored dictation on the user's request: what the language model is sent,
// what comes back to the screen, and what a replacement writes.
#include "ai/DictationTransformer.h"

#include "LLMTestFixture.h"
#include "ai/PostProcessPrompt.h"
#include "model/DictionaryEntry.h"
#include "support/Await.h"
#include "support/SignalRecorder.h"

#include <httplib.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Works on a real store and the local server; the transformer itself is created in each test with
// the fixture's client and context.
class DictationTransformerTest : public test::LLMTestFixture {
protected:
    // The dictionary entries shape the system text, so their type must be in the store beside the
    // dictations. The base calls this from `SetUp`, when the derived class is complete and the
    // override applies.
    std::vector<const RecordType*> recordTypes() const override
    {
        return {&Transcription::recordType(), &DictionaryEntry::recordType()};
    }

    // Stores a dictation with `text` as its final text and, when given, `raw` as what was
    // recognised. It is saved at once so that other contexts on the same store can find it by its
    // id.
    std::shared_ptr<Transcription> dictation(const QString& text, std::optional<QString> raw = std::nullopt)
    {
        auto t = std::make_shared<Transcription>(text, 3, QStringLiteral("Normal"), QStringLiteral("groq"),
                                                 QStringLiteral("whisper-large-v3-turbo"), false, false, raw);
        context->insert(t);
        EXPECT_TRUE(context->save());
        return t;
    }

    // Starts a rewrite and waits until the transformer has let it go.
    std::optional<DictationTransformer::Outcome> transform(DictationTransformer& transformer, const QUuid& id,
                                                           const QString& text, const QString& instruction)
    {
        // `start` returns at once and tells whether the request was accepted; the outcome is
        // picked up after the wait. An empty result means the model brought back nothing to show.
        EXPECT_TRUE(transformer.start(id, text, instruction));
        EXPECT_TRUE(test::spinUntil([&] { return !transformer.isTransforming(id); }, 10s));
        return transformer.takeOutcome(id);
    }
};

} // namespace

TEST_F(DictationTransformerTest, SendsTheTextWithItsInstructionToThePostProcessingModel)
{
    // Entries that are not for the language model leave the system text to the fixed rules.
    auto entry = std::make_shared<DictionaryEntry>(QStringLiteral("Tirn"), QStringList{}, std::nullopt, 1 | 2);
    // The scopes are bits: 1 | 2 is 3, which lacks the bit 4 that sends an entry to the language
    // model.
    context->insert(entry);
    ASSERT_TRUE(context->save());
    auto t = dictation(QStringLiteral("text"));
    // The reply carries outer whitespace and a meta block. The block is cut out and the rest
    // trimmed, which leaves "Texte réécrit." for the screen.
    server.reply("/v1/messages", 200,
                 anthropicAnswer(QStringLiteral("  Texte réécrit.\n<mb-meta>{\"fixes\": 2}</mb-meta>\n")));
    DictationTransformer transformer(client, *context);

    const auto outcome = transform(transformer, t->id, QStringLiteral("text"), QStringLiteral("instr"));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->failed);
    EXPECT_EQ(outcome->dictationID, t->id);
    EXPECT_EQ(outcome->text, QStringLiteral("Texte réécrit."));

    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.path, "/v1/messages") << "no provider setting: claude";
    const QJsonObject body = jsonBody(request);
    EXPECT_EQ(body["max_tokens"].toInt(), 2048);
    EXPECT_EQ(body["model"].toString(), QStringLiteral("claude-haiku-4-5"));
    // With no vocabulary to send, the content rule stands first in the system text.
    EXPECT_TRUE(body["system"].toString().startsWith(PostProcessPrompt::contentRule()));
    // The instruction comes first and the dictation is fenced by its own tags, which keeps the two
    // apart for the model.
    EXPECT_EQ(firstTurn(request), QStringLiteral("instr\n\n<TRANSCRIPT>\ntext\n</TRANSCRIPT>"));

    // An empty prompt sends the text alone; an entry for the language model heads the system text.
    entry->scopesRaw = 4;
    ASSERT_TRUE(context->save());
    // Forgets the recorded requests but keeps the configured reply, so the next request is number
    // 0 again and is still answered.
    server.clear();
    ASSERT_TRUE(transform(transformer, t->id, QStringLiteral("text"), QString()).has_value());
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(firstTurn(server.requests()[0]), QStringLiteral("text"));
    EXPECT_TRUE(jsonBody(server.requests()[0])["system"].toString().startsWith(QStringLiteral("<vocabulary>")));
}

// Once the meta block and the whitespace are gone nothing is left. That counts neither as a result
// nor as a failure: no outcome is kept and no signal sent.
TEST_F(DictationTransformerTest, AReplyOfOnlyTheMetaBlockBringsNothingBack)
{
    auto t = dictation(QStringLiteral("text"));
    server.reply("/v1/messages", 200, anthropicAnswer(QStringLiteral(" \n<mb-meta>{\"fixes\": 0}</mb-meta>\n")));
    DictationTransformer transformer(client, *context);
    // Connected before the rewrite starts, or a signal sent during it would be missed.
    test::SignalRecorder ready(&transformer, &DictationTransformer::outcomeReady);
    EXPECT_FALSE(transform(transformer, t->id, QStringLiteral("text"), QStringLiteral("instr")).has_value());
    EXPECT_EQ(ready.count(), 0);
}

// An error from the service arrives through the same outcome as a success, marked as failed and
// with a message in place of the rewritten text.
TEST_F(DictationTransformerTest, AFailureComesBackAsAFailureWithItsText)
{
    auto t = dictation(QStringLiteral("text"));
    server.reply("/v1/messages", 500, R"({"error": {"message": "overloaded"}})");
    DictationTransformer transformer(client, *context);
    const auto outcome = transform(transformer, t->id, QStringLiteral("text"), QStringLiteral("instr"));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->failed);
    EXPECT_FALSE(outcome->text.isEmpty());
    EXPECT_FALSE(outcome->text.contains(QStringLiteral("test-key")));
    // Nothing of the failure reached the record.
    ModelContext fresh(*container);
    // A second context reads the saved record, so a change made in memory or on disk would be told
    // apart from the stored text.
    EXPECT_EQ(fresh.fetchByID<Transcription>(t->id)->text, QStringLiteral("text"));
}

TEST_F(DictationTransformerTest, ReplacingChangesOnlyTheFinalTextOfThatDictation)
{
    auto shown = dictation(QStringLiteral("Texte final."), QStringLiteral("texte brut"));
    // Set to a known value so that the test can see the replacement leave it alone.
    shown->userEditedText = QStringLiteral("Texte final.");
    ASSERT_TRUE(context->save());
    auto other = dictation(QStringLiteral("Autre."));
    DictationTransformer transformer(client, *context);

    EXPECT_TRUE(transformer.replaceFinalText(shown->id, QStringLiteral("Résultat.")));
    // Opened after the replacement, so what it reads has been saved and isn't the object still
    // held in `shown`.
    ModelContext fresh(*container);
    const auto stored = fresh.fetchByID<Transcription>(shown->id);
    EXPECT_EQ(stored->text, QStringLiteral("Résultat."));
    EXPECT_EQ(stored->rawWhisperText, QStringLiteral("texte brut"));
    // The test never sets this field: it follows from the raw text the record was created with,
    // and the replacement must not touch it.
    EXPECT_EQ(stored->afterReplacementsText, QStringLiteral("texte brut"));
    EXPECT_EQ(stored->userEditedText, QStringLiteral("Texte final.")) << "a replacement is not a hand correction";
    EXPECT_FALSE(stored->analyzedAt.has_value());
    EXPECT_EQ(fresh.fetchByID<Transcription>(other->id)->text, QStringLiteral("Autre."));

    // A purged dictation takes no text back.
    other->purgeContent(QStringLiteral("test"), QStringLiteral("test"));
    ASSERT_TRUE(context->save());
    // The record still exists, but its content was purged. The refusal is told by the return
    // value, and the text stays empty.
    EXPECT_FALSE(transformer.replaceFinalText(other->id, QStringLiteral("Résultat.")));
    EXPECT_TRUE(other->text.isEmpty());
}

TEST_F(DictationTransformerTest, OneRequestPerDictationAtATime)
{
    auto a = dictation(QStringLiteral("a"));
    auto b = dictation(QStringLiteral("b"));
    // Atomic because the server's handler reads it on another thread while the test sets it.
    std::atomic<bool> release = false;
    server.on("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
        // Holds the answers back, so the first request is certainly still under way when the
        // second `start` for the same dictation is tried.
        while (!release)
            std::this_thread::sleep_for(5ms);
        res.set_content(anthropicAnswer(QStringLiteral("Réponse.")), "application/json");
    });
    DictationTransformer transformer(client, *context);
    EXPECT_TRUE(transformer.start(a->id, QStringLiteral("a"), QStringLiteral("i")));
    EXPECT_FALSE(transformer.start(a->id, QStringLiteral("a"), QStringLiteral("i")));
    EXPECT_TRUE(transformer.start(b->id, QStringLiteral("b"), QStringLiteral("i")));
    // Must come before the wait below, since neither request is answered until then.
    release = true;
    ASSERT_TRUE(
        test::spinUntil([&] { return !transformer.isTransforming(a->id) && !transformer.isTransforming(b->id); }, 10s));
    // Three starts, two requests: the refused one sent nothing and was not queued for later.
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(transformer.takeOutcome(a->id)->dictationID, a->id);
    EXPECT_FALSE(transformer.takeOutcome(a->id).has_value()) << "an outcome is handed out once";
    EXPECT_EQ(transformer.takeOutcome(b->id)->dictationID, b->id);
}

} // namespace tirn
