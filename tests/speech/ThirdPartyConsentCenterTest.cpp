/*
 * Checks that dictations go to a third party only after the user agreed to that vendor. A fake
 * prompter answers each question with a fixed button, a fake server counts what was really sent,
 * and the grants are read back from the shared settings file and the debug log. Tests that send
 * something use one helper, which asks for consent and then posts. The consent center is a shared
 * instance, so each test starts from empty settings and an empty log and removes its prompter at
 * the end.
 */
#include "speech/ThirdPartyConsentCenter.h"

#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "base/SettingsSuite.h"
#include "speech/CloudRequest.h"
#include "support/Await.h"
#include "support/FakeConsentPrompter.h"
#include "support/FakeHttpServer.h"
#include "support/SettingsFiles.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

// Gives each test a clean slate and short readers for the stored grants and their log lines.
class ThirdPartyConsentCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A grant left by an earlier test would let a request through without a question.
        test::removeSettingsFile(AppPaths::groupSettingsFile());
        // grantLines() counts over the whole log, so older lines would spoil the count.
        deleteDebugLog();
    }
    // The prompters are local variables of the tests while the center outlives them, so the
    // pointer must not stay behind. Null also brings back the default that declines, which the
    // test without a prompter relies on.
    void TearDown() override { ThirdPartyConsentCenter::shared().setPrompter(nullptr); }

    static SettingsSuite group() { return *SettingsSuite::group(); }
    // Reads the grants as stored, in their stored order; a missing list counts as empty.
    static QStringList stored()
    {
        return group()
            .stringArray(QString::fromLatin1(ThirdPartyConsentCenter::grantedVendorsKey))
            .value_or(QStringList());
    }
    // Matches only the start of a grant's log line, so grants to all vendors are counted together.
    static int grantLines() { return int(readDebugLog().count(QStringLiteral("APP consentement ACCORDÉ:"))); }

    // The shape of every caller: consent first, and only then the request.
    static QCoro::Task<Expected<void, Failure>> consentThenSend(ConsentVendor vendor, QString url)
    {
        auto consent = co_await ThirdPartyConsentCenter::shared().ensureConsent(vendor);
        // A refusal returns here, before a request is even built. That is what lets the tests take
        // zero requests on the server as proof.
        if (!consent)
            co_return unexpected(consent.error().toFailure());
        auto sent = cloud_request::checkedResponse(
            co_await cloud_request::send(QNetworkRequest(QUrl(url)), "POST", QByteArray("audio")));
        if (!sent)
            co_return unexpected(sent.error());
        co_return Expected<void, Failure>();
    }
};

// Three vendors are refused in turn, each with its own name in the message, and neither the server
// nor the settings nor the log sees anything.
TEST_F(ThirdPartyConsentCenterTest, RefusalFailsWithTheVendorsTextAndSendsNothing)
{
    test::FakeHttpServer server;
    server.reply("/v1/listen", 200, "{}");
    // The number is the index of the button to press. The question offers Autoriser and then
    // Refuser, so 1 refuses and 0 allows.
    test::FakeConsentPrompter prompter(1);
    ThirdPartyConsentCenter::shared().setPrompter(&prompter);

    for (ConsentVendor vendor : {ConsentVendor::deepgram, ConsentVendor::anthropic, ConsentVendor::google}) {
        const auto result = test::await(consentThenSend(vendor, server.baseUrl() + QStringLiteral("/v1/listen")));
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(ThirdPartyConsentError::isRefusal(result.error()));
        EXPECT_EQ(result.error().localizedDescription(),
                  QStringLiteral("Tu as refusé l'envoi de tes dictées à ") + consent_vendor::displayName(vendor)
                      + QStringLiteral("."));
    }
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(grantLines(), 0);

    // A refusal is not remembered: the next request asks again.
    test::await(consentThenSend(ConsentVendor::deepgram, server.baseUrl() + QStringLiteral("/v1/listen")));
    // Three questions from the loop and one more for deepgram, which had already been refused:
    // four.
    EXPECT_EQ(prompter.questions().size(), 4);
    EXPECT_EQ(server.requestCount(), 0u);
}

// An answer of -1 matches neither button, as when the dialog is closed, and only an explicit yes
// counts as consent.
TEST_F(ThirdPartyConsentCenterTest, ClosingTheQuestionOtherwiseIsNo)
{
    test::FakeConsentPrompter prompter(-1);
    ThirdPartyConsentCenter::shared().setPrompter(&prompter);
    EXPECT_FALSE(test::await(ThirdPartyConsentCenter::shared().ensureConsent(ConsentVendor::groq)).has_value());
}

// Covers the whole life of a grant: stored in the list, logged, and honoured by later requests.
TEST_F(ThirdPartyConsentCenterTest, GrantIsStoredSortedLoggedOnceAndNotAskedAgain)
{
    test::FakeHttpServer server;
    server.reply("/v1/listen", 200, "{}");
    // The list starts with one known vendor and one name this code has no vendor for. Adding a
    // grant must keep both, so rewriting the list from known vendors alone would fail here.
    group().setStringArray(QString::fromLatin1(ThirdPartyConsentCenter::grantedVendorsKey),
                           QStringList{QStringLiteral("openai"), QStringLiteral("zz-future-vendor")});
    test::FakeConsentPrompter prompter(0);
    ThirdPartyConsentCenter::shared().setPrompter(&prompter);

    const QString url = server.baseUrl() + QStringLiteral("/v1/listen");
    ASSERT_TRUE(test::await(consentThenSend(ConsentVendor::deepgram, url)).has_value());
    // deepgram was added last but comes first, because the list is stored sorted.
    EXPECT_EQ(stored(),
              (QStringList{QStringLiteral("deepgram"), QStringLiteral("openai"), QStringLiteral("zz-future-vendor")}));
    EXPECT_EQ(server.requestCount(), 1u);

    // deepgram was granted just above and openai was in the list from the start, so neither asks
    // again.
    ASSERT_TRUE(test::await(consentThenSend(ConsentVendor::deepgram, url)).has_value());
    ASSERT_TRUE(test::await(consentThenSend(ConsentVendor::openai, url)).has_value());
    // Over three sends there is one question, three requests and one log line, since only the
    // first send created a grant.
    EXPECT_EQ(prompter.questions().size(), 1);
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(grantLines(), 1);
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("[FLOW] APP consentement ACCORDÉ: deepgram")));
}

// Engines that keep the data on the device map to no vendor. The prompter would refuse if asked,
// so a success already shows that it was not, and the empty question list confirms it.
TEST_F(ThirdPartyConsentCenterTest, NoVendorNeverAsks)
{
    test::FakeConsentPrompter prompter(1);
    ThirdPartyConsentCenter::shared().setPrompter(&prompter);
    for (TranscriptionProvider p :
         {TranscriptionProvider::apple, TranscriptionProvider::parakeet, TranscriptionProvider::whisperLocal})
        EXPECT_TRUE(
            test::await(ThirdPartyConsentCenter::shared().ensureConsent(consent_vendor::forTranscriptionProvider(p)))
                .has_value());
    EXPECT_TRUE(test::await(ThirdPartyConsentCenter::shared().ensureConsent(
                                consent_vendor::forAIProvider(AIProvider::appleIntelligence)))
                    .has_value());
    EXPECT_TRUE(prompter.questions().isEmpty());
}

// Depends on the earlier tests having taken their prompters away in TearDown.
TEST_F(ThirdPartyConsentCenterTest, WithoutAPromptNothingIsAllowed)
{
    // No screen has installed a prompter: the default declines.
    EXPECT_FALSE(test::await(ThirdPartyConsentCenter::shared().ensureConsent(ConsentVendor::openai)).has_value());
    EXPECT_TRUE(stored().isEmpty());
}

// The key holds a plain string instead of a list. It is read as no grants, even though its text is
// a valid vendor name.
TEST_F(ThirdPartyConsentCenterTest, StoredValueOfAnotherShapeReadsAsEmpty)
{
    const QString key = QString::fromLatin1(ThirdPartyConsentCenter::grantedVendorsKey);
    group().setString(key, QStringLiteral("deepgram"));
    EXPECT_TRUE(ThirdPartyConsentCenter::grantedVendors(group()).isEmpty());
    // With nullopt as the second argument the grant does not reach the group settings: the odd
    // string is still there afterwards.
    ThirdPartyConsentCenter::recordGrant(ConsentVendor::groq, std::nullopt);
    EXPECT_EQ(group().string(key), QStringLiteral("deepgram"));
}

// Compares the full wording, since it tells the user what leaves the device.
TEST_F(ThirdPartyConsentCenterTest, QuestionTexts)
{
    struct Case {
        ConsentVendor vendor;
        // The part that depends on the vendor: text only for Anthropic, audio only for
        // Speechmatics, and both for Google.
        const char* sent;
        const char* name;
    };
    for (const Case& c : {Case{ConsentVendor::anthropic, "le texte de tes dictées", "Anthropic (Claude)"},
                          Case{ConsentVendor::google, "l'audio de tes dictées et leur texte", "Google (Gemini)"},
                          Case{ConsentVendor::speechmatics, "l'audio de tes dictées", "Speechmatics"}}) {
        const ConsentQuestion q = ThirdPartyConsentCenter::question(c.vendor);
        EXPECT_EQ(q.informativeText,
                  QStringLiteral("Tirn enverra ") + QString::fromUtf8(c.sent) + QStringLiteral(" à ")
                      + QString::fromUtf8(c.name)
                      + QStringLiteral(" pour les traiter, avec ta clé API. Sans ton accord, rien ne part "
                                       "et tu peux choisir un moteur qui reste sur ton appareil."));
        // The order matters beyond the display, because answers are given as an index into this
        // list.
        EXPECT_EQ(q.buttons, (QStringList{QStringLiteral("Autoriser"), QStringLiteral("Refuser")}));
    }
    EXPECT_EQ(ThirdPartyConsentCenter::question(ConsentVendor::groq).messageText,
              QStringLiteral("Envoyer tes dictées à Groq ?"));
}

// Raw values are what the settings store, so each must convert back to the same vendor.
TEST(ConsentVendorTest, RawValuesAndProviderTable)
{
    for (ConsentVendor v : consent_vendor::allCases())
        EXPECT_EQ(consent_vendor::fromRawValue(consent_vendor::rawValue(v)), v);
    // Matching is case-sensitive: deepgram is a vendor, Deepgram is not.
    EXPECT_FALSE(consent_vendor::fromRawValue(QStringLiteral("Deepgram")).has_value());
    EXPECT_FALSE(consent_vendor::fromRawValue(QString()).has_value());
    // Provider and vendor names differ: consent is given to the company behind a model, so gemini
    // falls under google and claude under anthropic.
    EXPECT_EQ(consent_vendor::forTranscriptionProvider(TranscriptionProvider::gemini), ConsentVendor::google);
    EXPECT_EQ(consent_vendor::forAIProvider(AIProvider::claude), ConsentVendor::anthropic);
}

} // namespace
