#include "core/APIPricing.h"

#include <gtest/gtest.h>

using namespace tirn;

TEST(APIPricing, LanguageModelCosts)
{
    struct Case {
        const char* model;
        std::int64_t input, output;
        double cost;
    };
    const Case cases[] = {
        {"unlisted-model", 1'000'000, 1'000'000, 6.0},
        {"gemma-4-31b-it", 123'456, 789'012, 0},
        {"claude-opus-5", 0, 0, 0},
        {"unlisted-model", 0, 0, 0},
        {"unlisted-model", 2'000, 500, 0.0045},
        {"claude-sonnet-4-6", 1'000'000, 0, 3},
        {"gpt-5.4-nano", 2'000'000, 1'000'000, 0.4 + 1.25},
        {"Claude-opus-5", 1'000'000, 1'000'000, 6.0}, // letter case makes it unlisted
        {"qwen/qwen3.6-27b", 500'000, 100'000, 0.3 + 0.3},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(APIPricing::llmCost(QString::fromUtf8(c.model), c.input, c.output), c.cost, 1e-12) << c.model;
    EXPECT_EQ(APIPricing::llmPriceTable().size(), 36);
}

TEST(APIPricing, TranscriptionCosts)
{
    struct Case {
        const char* model;
        double seconds, addOn, cost;
    };
    const Case cases[] = {
        {"whisper-1", 90, 0, 0.009},
        {"unlisted-speech", 90, 0, 0.009},
        {"nova-3", 60, 0.08 / 60, (0.26 + 0.08) / 60},
        {"nova-3", 30, APIPricing::deepgramKeytermsAddOnPerMinute, 30.0 / 60 * (0.26 / 60 + 0.08 / 60)},
        {"enhanced-general", 600, 0, 0},
        {"enhanced-general", 600, 0.08 / 60, 0},
        {"base-general", 60, 0, 0},
        {"Whisper-1", 60, 0, 0.006},
        {"whisper-large-v3-turbo", 60, 0, 0.04 / 60},
        {"enhanced", 120, 0, 0.025},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(APIPricing::transcriptionCost(QString::fromUtf8(c.model), c.seconds, c.addOn), c.cost, 1e-15)
            << c.model;
    EXPECT_EQ(APIPricing::transcriptionPriceTable().size(), 18);
    EXPECT_TRUE(APIPricing::isFreeTranscriptionModel(QStringLiteral("base-general")));
    EXPECT_FALSE(APIPricing::isFreeTranscriptionModel(QStringLiteral("enhanced")));
}

TEST(APIPricing, CanadianDollarDisplay)
{
    // fr_CA: decimal comma, no-break spaces for grouping and before the symbol.
    struct Case {
        double usd;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, u"0,00\u00a0$"},        {0.005, u"0,0070\u00a0$"}, // 0.00695 CAD: four digits
        {0.0071, u"0,0099\u00a0$"},                            // 0.009869 CAD: four digits
        {0.0072, u"0,01\u00a0$"},                              // 0.010008 CAD: two digits
        {1, u"1,39\u00a0$"},        {1000, u"1\u00a0390,00\u00a0$"}, {-1, u"-1,39\u00a0$"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(APIPricing::formatCAD(c.usd), QString::fromUtf16(c.text)) << c.usd;
}
