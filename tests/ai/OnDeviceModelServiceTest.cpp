#include "ai/OnDeviceModelService.h"

#include "ai/OnDeviceGeneration.h"
#include "support/Await.h"
#include "support/FakeOnDeviceLanguageModel.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

struct Guard {
    FakeOnDeviceLanguageModel fake;
    Guard() { OnDeviceLanguageModel::setCurrent(&fake); }
    ~Guard() { OnDeviceLanguageModel::setCurrent(nullptr); }
};

QString failureText(const Failure& f)
{
    return f.localizedDescription();
}

TEST(OnDeviceModelServiceTest, LinuxHasNoModelAndFailsWithoutGenerating)
{
    EXPECT_EQ(OnDeviceModelService::availabilityMessage(),
              QStringLiteral("This device does not support Apple Intelligence."));
    const auto r = test::await(OnDeviceModelService::respond({ChatMessage::user("hi")}, std::nullopt, 100));
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().apiError());
    EXPECT_EQ(r.error().apiError()->statusCode(), 0);
    EXPECT_EQ(failureText(r.error()),
              QStringLiteral("Service error (0): This device does not support Apple Intelligence."));
}

TEST(OnDeviceModelServiceTest, AvailabilityTexts)
{
    Guard g;
    const QList<std::pair<OnDeviceAvailability, std::optional<QString>>> cases = {
        {OnDeviceAvailability::available, std::nullopt},
        {OnDeviceAvailability::deviceNotEligible, "This device does not support Apple Intelligence."},
        {OnDeviceAvailability::appleIntelligenceNotEnabled,
         "Apple Intelligence is turned off on this computer. Pick a cloud model for this feature in Settings → AI."},
        {OnDeviceAvailability::modelNotReady, "The on-device model is still downloading — try again soon."},
        {OnDeviceAvailability::otherReason, "Apple Intelligence is not available right now."},
    };
    for (const auto& [availability, text] : cases) {
        g.fake.setAvailability(availability);
        EXPECT_EQ(OnDeviceModelService::availabilityMessage(), text);
    }
    g.fake.setAvailability(OnDeviceAvailability::appleIntelligenceNotEnabled);
    const auto r = test::await(OnDeviceModelService::respond({}, std::nullopt, 10));
    ASSERT_FALSE(r);
    EXPECT_EQ(failureText(r.error()),
              QStringLiteral("Service error (0): Apple Intelligence is turned off on this computer. Pick a cloud model "
                             "for this feature in Settings → AI."));
    EXPECT_TRUE(g.fake.calls().isEmpty()) << "no session before the availability check";
}

TEST(OnDeviceModelServiceTest, RespondWritesTheTurnsAsOnePrompt)
{
    Guard g;
    g.fake.enqueueText(QStringLiteral("  réponse  "));
    const auto r = test::await(OnDeviceModelService::respond(
        {ChatMessage::user("A"), ChatMessage::assistant("B"), ChatMessage{"system", "C"}}, std::nullopt, 321));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, QStringLiteral("  réponse  "));
    ASSERT_EQ(g.fake.calls().size(), 1);
    EXPECT_EQ(g.fake.calls()[0].prompt, QStringLiteral("User: A\n\nAssistant: B\n\nUser: C"));
    EXPECT_EQ(g.fake.calls()[0].instructions, QString());
    EXPECT_EQ(g.fake.calls()[0].maxResponseTokens, 321);
    EXPECT_EQ(OnDeviceModelService::prompt({}), QString());
}

TEST(OnDeviceModelServiceTest, GenerationErrors)
{
    Guard g;
    g.fake.failNext({OnDeviceModelError::Kind::exceededContextWindowSize, "window", {}});
    auto r = test::await(OnDeviceModelService::respond({ChatMessage::user("x")}, QStringLiteral("S"), 10));
    ASSERT_FALSE(r);
    EXPECT_EQ(
        failureText(r.error()),
        QStringLiteral("Service error (0): Too long for Apple Intelligence: the on-device model is limited to ≈4,000 "
                       "tokens (prompt + text + reply) and Apple does not allow raising it. Shorten the prompt, or "
                       "pick a cloud model for this feature in Settings → AI."));

    g.fake.failNext({OnDeviceModelError::Kind::generationFailed, "guardrail", {}});
    r = test::await(OnDeviceModelService::respond({ChatMessage::user("x")}, QStringLiteral("S"), 10));
    ASSERT_FALSE(r);
    EXPECT_EQ(failureText(r.error()), QStringLiteral("Service error (0): Apple Intelligence error: guardrail"));

    g.fake.failNext({OnDeviceModelError::Kind::other, {}, Failure::cancelled()});
    r = test::await(OnDeviceModelService::respond({ChatMessage::user("x")}, QStringLiteral("S"), 10));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().isCancellation()) << "a cancellation is not a generation error";
}

struct Word {
    QString value;
    static QJsonObject generationSchema() { return {{"type", "string"}}; }
    static Expected<Word, QString> fromGeneratedContent(const QJsonValue& v)
    {
        if (!v.isString())
            return unexpected(QStringLiteral("not a word"));
        return Word{v.toString()};
    }
};

TEST(OnDeviceModelServiceTest, GuidedGeneration)
{
    Guard g;
    g.fake.enqueueContent(QStringLiteral("mot"));
    auto r = test::await(generateOnDevice<Word>(QStringLiteral("P"), QStringLiteral("I")));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value, QStringLiteral("mot"));
    EXPECT_EQ(g.fake.calls().last().schema, Word::generationSchema());
    EXPECT_EQ(g.fake.calls().last().maxResponseTokens, std::nullopt);

    g.fake.enqueueContent(QJsonArray{});
    r = test::await(generateOnDevice<Word>(QStringLiteral("P"), std::nullopt));
    ASSERT_FALSE(r);
    EXPECT_EQ(failureText(r.error()), QStringLiteral("Service error (0): Apple Intelligence error: not a word"));

    g.fake.setAvailability(OnDeviceAvailability::modelNotReady);
    r = test::await(generateOnDevice<Word>(QStringLiteral("P"), std::nullopt));
    ASSERT_FALSE(r);
    EXPECT_EQ(failureText(r.error()),
              QStringLiteral("Service error (0): The on-device model is still downloading — try again soon."));
}

} // namespace
