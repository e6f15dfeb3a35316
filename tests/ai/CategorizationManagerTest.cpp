/*
 * These tests run the shared categorization manager against a local HTTP server or a fake
 * on-device model and check what is sent, what is stored and what is logged. A run takes the
 * waiting dictations newest first, cuts them into chunks of up to 20 and numbers each chunk from
 * 0, so position p of a reply has to be mapped back to the right record. The fixture lends the
 * manager its client and store context before each test and takes them back afterwards, since the
 * manager outlives both. Dictations must be saved before a run, and `test::await` or
 * `test::spinUntil` then lets the asynchronous work finish before anything is asserted.
 */
#include "ai/CategorizationManager.h"

#include "LLMTestFixture.h"
#include "ai/GenClassificationBatch.h"
#include "base/DebugLog.h"
#include "core/APIPricing.h"
#include "core/SharedDefaults.h"
#include "support/Await.h"
#include "support/FakeOnDeviceLanguageModel.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <httplib.h>

using namespace tirn;

namespace {

// Adds the manager's wiring to the common fixture, with helpers to create dictations, answer
// requests and read back the items sent.
class CategorizationManagerTest : public test::LLMTestFixture {
protected:
    // One object for the whole process, so what a test leaves in it is still there for the next
    // one. Assertions on `lastSummary` therefore come after a run of the same test.
    CategorizationManager& manager = CategorizationManager::shared();

    void SetUp() override
    {
        // The base goes first: it creates the store context and points the client at the server,
        // and both are handed to the manager below.
        LLMTestFixture::SetUp();
        // Tests look for lines with `contains`, so a line left by an earlier test would make them
        // pass wrongly.
        deleteDebugLog();
        // With no provider stored, the manager falls back to Claude, which is why the tests below
        // answer on `/v1/messages`.
        SharedDefaults::setString(std::nullopt, SharedDefaultsKey::aiCategorizationProviderRaw);
        manager.setClaude(&client);
        manager.setModelContext(context.get());
    }
    void TearDown() override
    {
        // The manager holds plain pointers to fixture members. They are cleared before the fixture
        // goes away, or the singleton would keep pointing at destroyed objects.
        manager.setClaude(nullptr);
        manager.setModelContext(nullptr);
        LLMTestFixture::TearDown();
    }

    // Dictations "dictée 0" (oldest) … "dictée n-1" (newest), saved.
    std::vector<std::shared_ptr<Transcription>> addDictations(int n, const QString& prefix = QStringLiteral("dictée "))
    {
        std::vector<std::shared_ptr<Transcription>> out;
        // Creation times lie one second apart, so the order is unambiguous: of 45 dictations,
        // index 44 is the newest and lands at position 0 of the first request.
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < n; ++i) {
            auto t = std::make_shared<Transcription>(prefix + QString::number(i), 1.0, "Normal", "groq", "m", false);
            t->createdAt = base.addSecs(i);
            context->insert(t);
            out.push_back(t);
        }
        EXPECT_TRUE(context->save());
        return out;
    }

    // Answers every request by classifying each of its items as `category`, inside a code fence.
    void answerAll(const QString& category, int inputTokens = 0, int outputTokens = 0)
    {
        // The handler outlives this call, so it captures its values by copy.
        server.on("/v1/messages",
                  [category, inputTokens, outputTokens](const httplib::Request& req, httplib::Response& res) {
                      const QString items = QJsonDocument::fromJson(QByteArray::fromStdString(req.body))
                                                .object()["messages"]
                                                .toArray()[0]
                                                .toObject()["content"]
                                                .toString();
                      QJsonArray answer;
                      // The message is "Items:" followed by one line per item, so its line feeds
                      // equal its items: five items give five line feeds and the positions 0 to 4.
                      // This holds because line feeds inside a dictation are sent as spaces.
                      for (int i = 0; i < int(items.count('\n')); ++i)
                          answer.append(QJsonObject{{"i", i}, {"category", category}});
                      // The sentence and the code fence around the array make each run also prove
                      // that the parser finds the JSON inside other text.
                      const QString text =
                          "Voici:\n```json\n" + QJsonDocument(answer).toJson(QJsonDocument::Compact) + "\n```";
                      res.set_content(anthropicAnswer(text, inputTokens, outputTokens), "application/json");
                  });
    }

    // Gives the numbered lines without their heading, so the index in the list is the position the
    // model is asked to answer with.
    static QStringList itemsOf(const test::FakeHttpServer::Recorded& r)
    {
        QStringList lines = firstTurn(r).split('\n');
        EXPECT_EQ(lines.takeFirst(), QStringLiteral("Items:"));
        return lines;
    }
};

// Covers chunking, order, text preparation and saving in one run: 45 dictations make 20 + 20 + 5.
TEST_F(CategorizationManagerTest, FortyFiveDictationsGoInThreeRequestsNewestFirst)
{
    auto all = addDictations(45);
    // The outer spaces go before the cut. Cutting first would leave two spaces and 238 letters,
    // and the check further down expects 240 letters.
    all[44]->text = "  " + QString(300, QChar(u'é')) + "  "; // newest: cut to 240 characters
    all[43]->text = "ligne un\nligne deux\r\nfin\n";
    auto blank = std::make_shared<Transcription>(QStringLiteral(" \n \n"), 1.0, "Normal", "groq", "m", false);
    context->insert(blank);
    ASSERT_TRUE(context->save());
    answerAll(QStringLiteral("email"));

    EXPECT_EQ(test::await(manager.run()), 45);
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    const QList<int> sizes = {20, 20, 5};
    // Counts down across the three requests and isn't reset: the first covers 44 to 25, the second
    // 24 to 5, the third 4 to 0.
    int expectedNumber = 44;
    for (int r = 0; r < 3; ++r) {
        const QStringList items = itemsOf(reqs[size_t(r)]);
        ASSERT_EQ(items.size(), sizes[r]);
        for (int p = 0; p < items.size(); ++p, --expectedNumber) {
            ASSERT_TRUE(items[p].startsWith(QString::number(p) + ": ")) << "positions restart at 0 in each request";
            // Dictations 44 and 43 had their texts changed above and are checked on their own
            // after the loop. At position 2 of the first request the number is 42, the first with
            // its original text.
            if (expectedNumber < 43) {
                EXPECT_EQ(items[p], QStringLiteral("%1: dictée %2").arg(p).arg(expectedNumber));
            }
        }
        const QJsonObject body = jsonBody(reqs[size_t(r)]);
        EXPECT_EQ(body["max_tokens"].toInt(), 1024);
        EXPECT_EQ(body["system"].toString(), CategorizationManager::systemPrompt());
        EXPECT_EQ(body["model"].toString(), QStringLiteral("claude-haiku-4-5"));
    }
    const QStringList first = itemsOf(reqs[0]);
    EXPECT_EQ(first[0], "0: " + QString(240, QChar(u'é')));
    EXPECT_EQ(first[1], QStringLiteral("1: ligne un ligne deux\r fin"))
        << "line feeds become spaces, a carriage return stays";

    for (const auto& t : all)
        EXPECT_EQ(t->categoryRaw, QStringLiteral("email"));
    EXPECT_FALSE(blank->categoryRaw.has_value()) << "a blank dictation is neither counted nor sent";
    EXPECT_EQ(manager.lastSummary(), QStringLiteral("45 dictations classified"));
    EXPECT_FALSE(manager.isClassifying());

    // The categories were saved, not only set.
    openStore();
    // Reads through the newly opened context, whose records come from the store file and not from
    // the objects changed in memory.
    FetchDescriptor<Transcription> emails;
    emails.where = {ColumnMatch::equal(QStringLiteral("categoryRaw"), QStringLiteral("email"))};
    EXPECT_EQ(context->fetch<Transcription>(emails)->size(), 45u);
    // Pending log lines are written out before the file is read.
    debuglog_testing::flush();
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("[FLOW] APP categorization: 45 dictées classées")));
}

// The threshold is checked on both sides: 19 waiting dictations start nothing, the twentieth
// starts a run.
TEST_F(CategorizationManagerTest, StartsOnceTwentyWait)
{
    answerAll(QStringLiteral("ai_prompt"));
    addDictations(19);
    manager.autoClassifyIfNeeded();
    // That nothing happens can only be seen by waiting: a run started by mistake gets 100 ms of
    // event loop to reach the server.
    test::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(manager.classifiableCount(), 19);

    addDictations(1, QStringLiteral("vingtième "));
    manager.autoClassifyIfNeeded();
    EXPECT_FALSE(manager.isClassifying()) << "the run starts after the call returns";
    manager.autoClassifyIfNeeded(); // a second task started before the first runs finds it classifying
    // Both conditions are needed. Before the run starts the manager is not classifying either, and
    // once the request has arrived its reply may still have to be applied.
    ASSERT_TRUE(test::spinUntil([&] { return server.requestCount() == 1 && !manager.isClassifying(); }));
    // A second run would begin after the first one ends, so the loop turns a little longer before
    // the requests are counted again.
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(itemsOf(server.requests()[0]).size(), 20);
    EXPECT_EQ(manager.classifiableCount(), 0);
    debuglog_testing::flush();
    EXPECT_TRUE(
        readDebugLog().contains(QStringLiteral("[FLOW] APP categorization: seuil atteint → auto-classification")));
}

// With 25 dictations the threshold is passed, so the deleted key is what holds the automatic run
// back.
TEST_F(CategorizationManagerTest, NoPassStartsWithoutTheKeyItWouldNeed)
{
    answerAll(QStringLiteral("email"));
    addDictations(25);
    KeychainManager::shared().deleteKey(KeychainKey::anthropicAPIKey);
    manager.autoClassifyIfNeeded();
    test::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(manager.isClassifying());

    ASSERT_TRUE(KeychainManager::shared().save(QStringLiteral("test-key"), KeychainKey::anthropicAPIKey));
    manager.autoClassifyIfNeeded();
    // 25 dictations take two requests, so the count may be 1 or 2 while waiting. The end of
    // classifying is what marks the run as finished.
    ASSERT_TRUE(test::spinUntil([&] { return server.requestCount() >= 1 && !manager.isClassifying(); }));
    EXPECT_EQ(manager.classifiableCount(), 0);
}

// Without a client a run gives 0 and sends nothing, and the dictations stay waiting: the same 25
// are classified once the client is back.
TEST_F(CategorizationManagerTest, NothingToClassifyOrNoClient)
{
    manager.setClaude(nullptr);
    addDictations(25);
    manager.autoClassifyIfNeeded();
    EXPECT_EQ(test::await(manager.run()), 0);
    EXPECT_EQ(server.requestCount(), 0u);

    manager.setClaude(&client);
    answerAll(QStringLiteral("document"));
    EXPECT_EQ(test::await(manager.run()), 25);
    // All 25 now have a category, so the second run finds none and says so in its summary.
    EXPECT_EQ(test::await(manager.run()), 0);
    EXPECT_EQ(manager.lastSummary(), QStringLiteral("Nothing to classify"));
}

// One reply mixes good, odd, repeated and out-of-range items. Newest first, position p belongs to
// `all[5 - p]`.
TEST_F(CategorizationManagerTest, CostIsSharedByTheClassifiedDictationsOnly)
{
    auto all = addDictations(6);
    // An earlier cost shows that the share is added to what a record already carries and does not
    // replace it.
    all[5]->aiCostUSD = 0.25; // newest: position 0
    ASSERT_TRUE(context->save());
    const int inputTokens = 3000, outputTokens = 800;
    // Names are matched in lower case with spaces and hyphens read as underscores, so "Work
    // Message" becomes work_message. Positions 0, 1, 2 and 4 end up classified, position 3 has an
    // unknown name, position 5 is not answered and 25 lies outside the six items: four shares.
    const QString reply =
        R"([{"i": 0, "category": "email"}, {"i": 1, "category": "Work Message"}, {"i": 2, "category": "personal-message"},
        {"i": 3, "category": "e-mail"}, {"i": 4, "category": "email"}, {"i": 4, "category": "document"}, {"i": 25, "category": "email"}])";
    server.reply("/v1/messages", 200, anthropicAnswer(reply, inputTokens, outputTokens));
    EXPECT_EQ(test::await(manager.run()), 4);

    const double cost = APIPricing::llmCost(QStringLiteral("claude-haiku-4-5"), inputTokens, outputTokens);
    // A price of zero would let the share checks below pass without proving anything.
    ASSERT_GT(cost, 0);
    EXPECT_EQ(all[5]->categoryRaw, QStringLiteral("email"));
    EXPECT_EQ(all[4]->categoryRaw, QStringLiteral("work_message"));
    EXPECT_EQ(all[3]->categoryRaw, QStringLiteral("personal_message"));
    EXPECT_FALSE(all[2]->categoryRaw.has_value()) << "e-mail reads e_mail, which names no category";
    EXPECT_EQ(all[1]->categoryRaw, QStringLiteral("document")) << "a later item for the same position wins";
    EXPECT_FALSE(all[0]->categoryRaw.has_value());

    double booked = 0;
    for (int i : {4, 3, 1}) {
        EXPECT_DOUBLE_EQ(*all[size_t(i)]->aiCostUSD, cost / 4);
        booked += *all[size_t(i)]->aiCostUSD;
    }
    EXPECT_DOUBLE_EQ(*all[5]->aiCostUSD, 0.25 + cost / 4);
    booked += *all[5]->aiCostUSD - 0.25;
    // Four quarters added up as doubles may miss the total by a rounding error, hence the
    // tolerance.
    EXPECT_NEAR(booked, cost, 1e-12) << "position 25 is not in the chunk and takes no share";
    EXPECT_FALSE(all[2]->aiCostUSD.has_value());
    EXPECT_EQ(manager.lastSummary(), QStringLiteral("4 dictations classified"));
}

// Feeds the parser replies directly, without server or store.
TEST_F(CategorizationManagerTest, ReadingReplies)
{
    using Map = std::map<qint64, TranscriptionCategory>;
    // Two kinds of damage are told apart. An item whose position is absent or not a number voids
    // the whole reply, even when another item is good; an empty or unknown category drops just
    // that item, so in the case with three items position 2 survives alone.
    const QList<std::pair<QString, Map>> cases = {
        {"Sure! [{\"i\": 0, \"category\": \"email\"}] Hope it helps.", {{0, TranscriptionCategory::email}}},
        {"```json\n[{\"i\": 1, \"category\": \"ai_prompt\"}]\n```", {{1, TranscriptionCategory::aiPrompt}}},
        {"no brackets at all", {}},
        {"] backwards [", {}},
        {"[{\"i\": 0, \"category\": \"email\"}, {\"category\": \"email\"}]", {}},
        {"[{\"i\": \"0\", \"category\": \"email\"}]", {}},
        {"[{\"i\": 0, \"category\": \"\"}, {\"i\": 1, \"category\": \"weather\"}, {\"i\": 2, \"category\": \"OTHER "
         "TASK\"}]",
         {{2, TranscriptionCategory::otherTask}}},
        {"[not json]", {}},
    };
    for (const auto& [reply, expected] : cases)
        EXPECT_EQ(CategorizationManager::parseReply(reply), expected) << reply.toStdString();
}

// A direct `run()` without a key does start, fails at its first chunk and reports 0 classified,
// unlike the automatic start, which holds back.
TEST_F(CategorizationManagerTest, FailedRequestEndsTheRunAndKeepsWhatWasDone)
{
    KeychainManager::shared().deleteKey(KeychainKey::anthropicAPIKey);
    auto all = addDictations(30);
    EXPECT_EQ(test::await(manager.run()), 0);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(manager.lastSummary(), QStringLiteral("0 dictations classified"));
    EXPECT_FALSE(manager.isClassifying());
    debuglog_testing::flush();
    EXPECT_TRUE(readDebugLog().contains(
        QStringLiteral("[FLOW] APP categorization failed: Add your Anthropic API key in Settings › API keys.")));

    // A first chunk that succeeds stays saved when the second fails.
    ASSERT_TRUE(KeychainManager::shared().save(QStringLiteral("k"), KeychainKey::anthropicAPIKey));
    // The counter picks the answer: the first request gets 20 good items, later ones the overload
    // error.
    int calls = 0;
    server.on("/v1/messages", [&calls](const httplib::Request&, httplib::Response& res) {
        if (calls++ == 0) {
            QJsonArray answer;
            for (int i = 0; i < 20; ++i)
                answer.append(QJsonObject{{"i", i}, {"category", "email"}});
            res.set_content(anthropicAnswer(QJsonDocument(answer).toJson()), "application/json");
        } else {
            res.status = 529;
            res.set_content(R"({"error":{"message":"Overloaded"}})", "application/json");
        }
    });
    // The error does not turn the result into a failure: the run returns the 20 done before it,
    // and 30 - 20 = 10 stay waiting for a later run.
    EXPECT_EQ(test::await(manager.run()), 20);
    EXPECT_EQ(manager.classifiableCount(), 10);
    openStore();
    // `openStore` destroyed the context the manager was using, so it needs the new one before it
    // can count. Finding 10 again shows that the first chunk had been saved.
    manager.setModelContext(context.get());
    EXPECT_EQ(manager.classifiableCount(), 10);
}

// On-device answers are a bare list without positions, matched to the items by order. A list of
// the wrong length can't be matched at all, so its chunk stays unclassified.
TEST_F(CategorizationManagerTest, OnDeviceAnswerOfTheWrongLengthClassifiesNothingOfItsChunk)
{
    SharedDefaults::setString(QStringLiteral("appleIntelligence"), SharedDefaultsKey::aiCategorizationProviderRaw);
    FakeOnDeviceLanguageModel model;
    OnDeviceLanguageModel::setCurrent(&model);
    auto all = addDictations(25);
    QJsonArray nineteen, five;
    // 19 answers for the 20 items of the first chunk: one short.
    for (int i = 0; i < 19; ++i)
        nineteen.append("email");
    // The model answers with names such as `aiPrompt`, while the records store `ai_prompt`. The
    // second chunk holds dictations 4 to 0, so the first name goes to `all[4]` and the last to
    // `all[0]`.
    for (const char* name : {"aiPrompt", "otherTask", "workMessage", "document", "personalMessage"})
        five.append(name);
    model.enqueueContent(QJsonObject{{"categories", nineteen}});
    model.enqueueContent(QJsonObject{{"categories", five}});
    // A wrong length does not end the run as a failed request does: the second chunk is still
    // sent, and its five dictations are the ones counted.
    const int classified = test::await(manager.run());
    // Uninstalled before the assertions, because a failing ASSERT leaves the function and would
    // leave a pointer to the destroyed local model.
    OnDeviceLanguageModel::setCurrent(nullptr);

    EXPECT_EQ(classified, 5);
    ASSERT_EQ(model.calls().size(), 2);
    EXPECT_EQ(model.calls()[1].instructions, CategorizationManager::onDeviceInstructions());
    EXPECT_EQ(model.calls()[1].prompt,
              QStringLiteral("Classify EACH numbered item into exactly one category, in the SAME order.\n"
                             "Items:\n0: dictée 4\n1: dictée 3\n2: dictée 2\n3: dictée 1\n4: dictée 0"));
    EXPECT_EQ(model.calls()[1].schema, GenClassificationBatch::generationSchema());
    EXPECT_EQ(all[4]->categoryRaw, QStringLiteral("ai_prompt"));
    EXPECT_EQ(all[0]->categoryRaw, QStringLiteral("personal_message"));
    EXPECT_FALSE(all[24]->categoryRaw.has_value());
    EXPECT_FALSE(all[4]->aiCostUSD.has_value()) << "the on-device model costs nothing";
    EXPECT_EQ(server.requestCount(), 0u);

    // Linux itself has no on-device model: the run fails at its first chunk.
    EXPECT_EQ(test::await(manager.run()), 0);
    debuglog_testing::flush();
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral(
        "APP categorization failed: Service error (0): This device does not support Apple Intelligence.")));
}

// Pins the prompts by their size in UTF-8 bytes, so an edit that changes their length fails here
// and the numbers must be updated with it.
TEST_F(CategorizationManagerTest, FixedTextsAndGeneratedNames)
{
    EXPECT_EQ(CategorizationManager::systemPrompt().toUtf8().size(), 1084);
    EXPECT_EQ(CategorizationManager::systemPrompt().count('\n'), 10);
    EXPECT_EQ(CategorizationManager::onDeviceInstructions().toUtf8().size(), 430);
    // One unknown name rejects the whole batch although "email" is valid, and the error names the
    // value that was refused.
    const auto bad =
        GenClassificationBatch::fromGeneratedContent(QJsonObject{{"categories", QJsonArray{"email", "memo"}}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), QStringLiteral("Unexpected value \"memo\" for GenCategory"));
}

} // namespace
