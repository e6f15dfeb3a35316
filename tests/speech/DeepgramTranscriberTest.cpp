/*
 * Checks the Deepgram transcriber, which sends the audio as the body of one POST and puts the
 * options in the query. The result carries the text together with the model and surcharge to bill,
 * and these depend on the language and on whether key terms were accepted. Each test sets the
 * server's answer, calls run(), and compares the decoded query and the result with what it
 * expects. The last test goes through the general provider request instead, where the terms come
 * as a dictionary list that is cut to eighty.
 */
#include "speech/DeepgramTranscriber.h"

#include "JobTestSupport.h"
#include "SpeechTestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

using namespace tirn;
using namespace tirn::test;

namespace {

const std::string listenPath = "/v1/listen";

// Builds the nested answer around the first channel's first alternative. The text is inserted as
// it is, so it must not contain quotes or backslashes, which would break the JSON.
std::string transcriptAnswer(const std::string& text)
{
    return R"({"results":{"channels":[{"alternatives":[{"transcript":")" + text + R"(","confidence":0.9}]}]}})";
}

// Sets only the key and the audio file. No answer is registered here, so a test must set one for
// listenPath before run() if it expects a transcript.
class DeepgramTranscriberTest : public CloudSpeechFixture {
protected:
    void SetUp() override
    {
        CloudSpeechFixture::SetUp();
        setKey(KeychainKey::deepgramAPIKey, QStringLiteral("dg-secret-key"));
        audioFile = writeAudio(QStringLiteral("dictation.m4a"));
    }

    // Calls the static function, so no transcriber object is needed and only the server, the key
    // and the file carry over between calls. The token is fresh and not cancelled.
    Expected<DeepgramTranscriptionResult, Failure> run(const QString& model, const QString& language,
                                                       const QStringList& terms)
    {
        return await(DeepgramTranscriber::transcribeDeepgram(audioFile, model, language, terms, CancellationToken()));
    }

    QString audioFile;
};

// With "auto", this model is asked for language "multi" and billed under its multilingual name.
TEST_F(DeepgramTranscriberTest, ThreeKeyTermsInOrderWithTheMultilingualBillingAndSurcharge)
{
    server.reply(listenPath, 200, transcriptAnswer("Bonjour le monde"));
    // The repeated term is deliberate: it must be sent twice and counted twice, as the three terms
    // in the log show.
    const QStringList terms = {QStringLiteral("Tirn"), QStringLiteral("C++ & #1"), QStringLiteral("Tirn")};
    const auto result = run(QStringLiteral("nova-3"), QStringLiteral("auto"), terms);
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
    EXPECT_EQ(result->text, QStringLiteral("Bonjour le monde"));
    EXPECT_EQ(result->billingModel, QStringLiteral("nova-3-multilingual"));
    // The rate is per minute, while the log line gives it per hour: 0.08 / 60 = 0.00133333.
    EXPECT_DOUBLE_EQ(result->keytermSurchargePerMinute, 0.0013333333333333333);

    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, listenPath);
    // Read as the vendor's server reads it: "+" would be a space, "&" a new item, "#" the end.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"model", "nova-3"}, {"smart_format", "true"}, {"punctuate", "true"}, {"language", "multi"},
        {"keyterm", "Tirn"}, {"keyterm", "C++ & #1"},  {"keyterm", "Tirn"}};
    // Compared as a list, so the order of the items counts, and a repeated name such as keyterm is
    // not merged.
    EXPECT_EQ(formDecodedQuery(request.query), expected) << request.query;
    EXPECT_EQ(request.header("authorization"), "Token dg-secret-key");
    // Follows from the .m4a name of the uploaded file.
    EXPECT_EQ(request.header("content-type"), "audio/mp4");
    EXPECT_EQ(request.body, m_audio.toStdString());
    // The key belongs in the header only. Addresses tend to end up in logs, so it must not appear
    // in the query.
    EXPECT_EQ(request.query.find("dg-secret-key"), std::string::npos);

    const QString log = debugLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("APP Deepgram: 3 keyterms envoyés → supplément keyterm prompting facturé "
                                            "(0,08 $/h) sur nova-3-multilingual\n")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("dg-secret-key")));
}

TEST_F(DeepgramTranscriberTest, QueryItemsByModelAndLanguage)
{
    struct Case {
        QString model;
        QString language;
        QStringList terms;
        // The three items left out are the same in each case and are put in front when the
        // expected list is built.
        std::vector<std::pair<std::string, std::string>> tail; // after model, smart_format, punctuate
        QString billingModel;
        // Dollars per minute. It is above zero only where keyterm items are sent; the older
        // keywords items cost nothing extra.
        double surcharge;
    };
    const QStringList two = {QStringLiteral("alpha beta"), QStringLiteral("gamma")};
    // Three choices are crossed here. nova-3 models send keyterm, nova-2 and base models send
    // keywords, and whisper-large sends no terms at all. "auto" and the one-letter "f" lead to
    // detect_language, where plain nova-3 with "auto" would use "multi". A region is kept or cut
    // depending on the model: "fr-CA" stays for nova-2 but becomes "fr" for nova-2-general, and
    // nova-3 keeps "en-GB" but turns "FR-ca" into "fr".
    const std::vector<Case> cases = {
        {"nova-3-general",
         "auto",
         two,
         {{"detect_language", "true"}, {"keyterm", "alpha beta"}, {"keyterm", "gamma"}},
         "nova-3",
         0.0013333333333333333},
        {"nova-2",
         "fr-CA",
         two,
         {{"language", "fr-CA"}, {"keywords", "alpha beta"}, {"keywords", "gamma"}},
         "nova-2",
         0},
        {"nova-2-general", "fr-CA", {}, {{"language", "fr"}}, "nova-2-general", 0},
        {"nova-3", "FR-ca", {}, {{"language", "fr"}}, "nova-3", 0},
        {"nova-3", "en-GB", {}, {{"language", "en-GB"}}, "nova-3", 0},
        {"base-general",
         "pt-BR",
         two,
         {{"language", "pt-BR"}, {"keywords", "alpha beta"}, {"keywords", "gamma"}},
         "base-general",
         0},
        {"nova-3", "f", {}, {{"detect_language", "true"}}, "nova-3", 0},
        {"whisper-large", "de", two, {{"language", "de"}}, "whisper-large", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.toStdString() + " " + c.language.toStdString());
        // Resets the recorded requests, so that the count of one below refers to this case alone.
        server.clear();
        server.reply(listenPath, 200, transcriptAnswer("ok"));
        const auto result = run(c.model, c.language, c.terms);
        ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
        EXPECT_EQ(result->billingModel, c.billingModel);
        EXPECT_DOUBLE_EQ(result->keytermSurchargePerMinute, c.surcharge);
        ASSERT_EQ(server.requestCount(), 1u);
        auto expected = std::vector<std::pair<std::string, std::string>>{
            {"model", c.model.toStdString()}, {"smart_format", "true"}, {"punctuate", "true"}};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(formDecodedQuery(server.requests().front().query), expected);
    }
}

// The refusal leads to one more request without the terms. Billing must follow the request that
// was accepted, so the surcharge is zero although terms were sent at first.
TEST_F(DeepgramTranscriberTest, RefusedKeyTermsAreDroppedOnceAndNotBilled)
{
    int calls = 0;
    server.on(listenPath, [&calls](const httplib::Request&, httplib::Response& res) {
        if (++calls == 1) {
            res.status = 422;
            res.set_content(R"({"err_msg":"keyterm not supported"})", "application/json");
        } else {
            res.set_content(transcriptAnswer("sans termes"), "application/json");
        }
    });
    const auto result = run(QStringLiteral("nova-3"), QStringLiteral("fr"), {QStringLiteral("A"), QStringLiteral("B")});
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
    EXPECT_EQ(result->text, QStringLiteral("sans termes"));
    EXPECT_EQ(result->billingModel, QStringLiteral("nova-3"));
    EXPECT_EQ(result->keytermSurchargePerMinute, 0.0);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Proves that the first request did carry the terms; without that, the bare second one would
    // show nothing.
    EXPECT_NE(requests[0].query.find("keyterm=A"), std::string::npos);
    const std::vector<std::pair<std::string, std::string>> bare = {
        {"model", "nova-3"}, {"smart_format", "true"}, {"punctuate", "true"}, {"language", "fr"}};
    EXPECT_EQ(formDecodedQuery(requests[1].query), bare);
    const QString log = debugLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("APP Deepgram: requête REFUSÉE (422: keyterm not supported)")));
    // The line about charged key terms must be missing, since it would announce a surcharge that
    // is not billed.
    EXPECT_FALSE(log.contains(QStringLiteral("keyterms envoyés")));
}

TEST_F(DeepgramTranscriberTest, RefusalWithoutVocabularyIsFinal)
{
    server.reply(listenPath, 400, R"({"err_msg":"bad"})");
    // A model outside the vocabulary table sends no terms, so its 400 is not retried.
    const auto outside = run(QStringLiteral("whisper-large"), QStringLiteral("fr"), {QStringLiteral("A")});
    ASSERT_FALSE(outside.has_value());
    ASSERT_TRUE(outside.error().apiError());
    EXPECT_EQ(outside.error().apiError()->kind(), APIError::Kind::serverError);
    EXPECT_EQ(outside.error().apiError()->statusCode(), 400);
    EXPECT_EQ(outside.error().apiError()->message(), QStringLiteral("bad"));
    EXPECT_EQ(server.requestCount(), 1u);

    // Starts the count again for the second half. This model does support key terms, but the list
    // is empty, so a 400 is final here as well.
    server.clear();
    const auto noTerms = run(QStringLiteral("nova-3"), QStringLiteral("fr"), {});
    ASSERT_FALSE(noTerms.has_value());
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(DeepgramTranscriberTest, AnswersWithoutATranscript)
{
    struct Case {
        std::string body;
        bool ok;
        QString text;
    };
    // All of these come with HTTP 200, so only the body decides. A missing channel, alternative or
    // transcript is a decoding failure, while an empty transcript is a valid result, for instance
    // for silence. Of several alternatives the first one is used, with its leading space kept.
    const std::vector<Case> cases = {
        {R"({"results":{"channels":[]}})", false, {}},
        {R"({"results":{"channels":[{"alternatives":[]}]}})", false, {}},
        {R"({"results":{}})", false, {}},
        {R"({"metadata":{}})", false, {}},
        {"not json", false, {}},
        {R"({"results":{"channels":[{"alternatives":[{"transcript":""}]}]}})", true, {}},
        {R"({"results":{"channels":[{"alternatives":[{"transcript":" hi"},{"transcript":"no"}]}]}})", true, " hi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        server.reply(listenPath, 200, c.body);
        const auto result = run(QStringLiteral("nova-3"), QStringLiteral("fr"), {});
        // ASSERT, because the branches below read either the value or the error, and only one of
        // them exists.
        ASSERT_EQ(result.has_value(), c.ok);
        if (c.ok)
            EXPECT_EQ(result->text, c.text);
        else
            EXPECT_EQ(result.error().apiError()->kind(), APIError::Kind::decodingFailed);
    }
}

// The key is checked before anything is sent: the error names the provider and the server sees no
// request.
TEST_F(DeepgramTranscriberTest, MissingKeySendsNothing)
{
    // Replaces the key that SetUp stored.
    setKey(KeychainKey::deepgramAPIKey, QString());
    const auto result = run(QStringLiteral("nova-3"), QStringLiteral("fr"), {});
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(result.error().apiError());
    EXPECT_EQ(result.error().apiError()->kind(), APIError::Kind::missingAPIKey);
    EXPECT_EQ(result.error().localizedDescription(),
              QStringLiteral("Add your Deepgram API key in Settings › API keys."));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(DeepgramTranscriberTest, AsACloudProviderItSendsTheFirstEightyTermsAndReportsTheBilling)
{
    server.reply(listenPath, 200, transcriptAnswer("texte"));
    CloudTranscriptionRequest request;
    request.provider = TranscriptionProvider::deepgram;
    request.uploadFile = audioFile;
    request.preCompressionFile = audioFile;
    request.model = QStringLiteral("nova-3");
    request.language = QStringLiteral("auto");
    // The terms are numbered t0 to t99, so the query shows which were kept and in what order.
    for (int i = 0; i < 100; ++i)
        request.vocabulary.push_back(DictionaryInjector::VocabularyTerm{QStringLiteral("t%1").arg(i), {}});
    // Here the object is used through its provider call, which must pass on the billing model and
    // the surcharge under the general result's own names.
    DeepgramTranscriber transcriber;
    const auto result = await(transcriber.transcribe(request));
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
    EXPECT_EQ(result->text, QStringLiteral("texte"));
    EXPECT_EQ(result->billedModel, QStringLiteral("nova-3-multilingual"));
    EXPECT_DOUBLE_EQ(result->surchargePerMinute, 0.0013333333333333333);
    const auto items = formDecodedQuery(server.requests().front().query);
    int keyterms = 0;
    for (const auto& [name, value] : items)
        if (name == "keyterm")
            ++keyterms;
    // Eighty of the hundred terms are sent, and the last one is t79, so the list is cut at its end
    // and the earlier terms take priority.
    EXPECT_EQ(keyterms, 80);
    EXPECT_EQ(items.back(), std::make_pair(std::string("keyterm"), std::string("t79")));
}

} // namespace
