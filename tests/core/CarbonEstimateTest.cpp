/*
 * Checks the energy and emission figures that CarbonEstimate adds up, and the texts that show
 * them. The accounting tests pass a Summary through addTranscription or addAIUsage, which add to
 * it in place, and compare its fields with the same arithmetic written out by hand. Durations go
 * in as seconds, energy is kept in Wh, and grams() gives the expected mass. The last test checks
 * formatMass and formatRatio in two locales.
 */
#include "core/CarbonEstimate.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace tirn;

namespace {
constexpr double kHour = 3600;
// Divides by 1000 to get kWh, then applies 458 g per kWh: 2.4332 Wh gives about 1.114 g.
double grams(double wh)
{
    return wh / 1000 * 458;
}
} // namespace

TEST(CarbonEstimateTest, OneHourOnDeviceIsComparedWithTheCloudReference)
{
    CarbonEstimate::Summary s;
    CarbonEstimate::addTranscription(s, QStringLiteral("parakeet-tdt-0.6b-v3"), true, kHour);
    const double energy = 4 / 139.6;
    const double reference = 1.58 * 1.54;
    EXPECT_EQ(s.estimatedCount, 1);
    EXPECT_EQ(s.localEstimatedCount, 1);
    EXPECT_EQ(s.unestimatedCount, 0);
    EXPECT_DOUBLE_EQ(s.localEnergyWh, energy);
    EXPECT_DOUBLE_EQ(s.localReferenceCloudEnergyWh, reference);
    EXPECT_DOUBLE_EQ(s.emittedGrams, grams(energy));
    EXPECT_DOUBLE_EQ(s.avoidedGrams, grams(reference - energy));
}

TEST(CarbonEstimateTest, MeasuredWorkingTimeIsALowerBound)
{
    CarbonEstimate::Summary s;
    CarbonEstimate::addTranscription(s, QStringLiteral("parakeet-tdt-0.6b-v3"), true, kHour, 60.0);
    const double floor = 60.0 / 3600 * 4;
    // The measured 60 s give about 0.0667 Wh, against 0.0287 Wh from the rate. If the floor were
    // the smaller one, the checks below could not show it taking over.
    ASSERT_GT(floor, 4 / 139.6);
    EXPECT_DOUBLE_EQ(s.localEnergyWh, floor);
    EXPECT_DOUBLE_EQ(s.emittedGrams, grams(floor));
    EXPECT_DOUBLE_EQ(s.avoidedGrams, grams(1.58 * 1.54 - floor));

    // A zero-length dictation is still estimated: 0 Wh, or the measured floor.
    CarbonEstimate::Summary zero;
    CarbonEstimate::addTranscription(zero, QStringLiteral("openai_whisper-base"), true, 0);
    EXPECT_EQ(zero.estimatedCount, 1);
    EXPECT_DOUBLE_EQ(zero.emittedGrams, 0);
    // The first call added 0 Wh, so the total is this floor alone: 9 / 3600 * 4 = 0.01 Wh.
    CarbonEstimate::addTranscription(zero, QStringLiteral("openai_whisper-base"), true, 0, 9.0);
    EXPECT_EQ(zero.estimatedCount, 2);
    EXPECT_DOUBLE_EQ(zero.localEnergyWh, 9.0 / 3600 * 4);
}

TEST(CarbonEstimateTest, CloudDictationsOnlyAddEmissions)
{
    CarbonEstimate::Summary s;
    CarbonEstimate::addTranscription(s, QStringLiteral("gpt-4o-transcribe"), false, kHour);
    // Comparing the whole summary also proves that the other fields stayed at their defaults.
    EXPECT_EQ(s, (CarbonEstimate::Summary{.unestimatedCount = 1}));

    CarbonEstimate::addTranscription(s, QStringLiteral("whisper-large-v3"), false, 2 * kHour);
    EXPECT_EQ(s.estimatedCount, 1);
    EXPECT_EQ(s.localEstimatedCount, 0);
    EXPECT_DOUBLE_EQ(s.emittedGrams, grams(2 * 2.64 * 1.54));
    EXPECT_DOUBLE_EQ(s.localEnergyWh, 0);
    EXPECT_DOUBLE_EQ(s.avoidedGrams, 0);

    // An on-device model run "in the cloud" and a cloud model "on the device" have no figure.
    CarbonEstimate::addTranscription(s, QStringLiteral("parakeet-tdt-0.6b-v3"), false, kHour);
    CarbonEstimate::addTranscription(s, QStringLiteral("whisper-large-v3"), true, kHour);
    EXPECT_EQ(s.unestimatedCount, 3);
    EXPECT_FALSE(CarbonEstimate::energyRate(QStringLiteral("whisper-large-v3"), true));
    EXPECT_DOUBLE_EQ(*CarbonEstimate::energyRate(QStringLiteral("nemotron-en-0.6b"), true), 4 / 24.3);
}

TEST(CarbonEstimateTest, LanguageModelCalls)
{
    CarbonEstimate::Summary s;
    CarbonEstimate::addAIUsage(s, QStringLiteral("claude-haiku-4-5"), 1, 100, 100);
    CarbonEstimate::addAIUsage(s, QStringLiteral("apple-on-device"), 1, 0, 0);
    // The second call names a model that has a figure, but one built from token counts, and here
    // both are zero.
    EXPECT_EQ(s.aiUnestimatedCalls, 2);
    EXPECT_EQ(s.aiEstimatedCalls, 0);

    CarbonEstimate::addAIUsage(s, QStringLiteral("gemini-2.5-flash"), 1, 10, 10);
    EXPECT_EQ(s.aiEstimatedCalls, 1);
    EXPECT_DOUBLE_EQ(s.aiEmittedGrams, grams(0.24));

    CarbonEstimate::Summary device;
    CarbonEstimate::addAIUsage(device, QStringLiteral("apple-on-device"), 1, 1000, 60);
    // 1000 * 0.0006 + 60 / 30 makes 2.6 s of work, and at 4 W that is about 0.0029 Wh.
    EXPECT_DOUBLE_EQ(device.aiEmittedGrams, grams((1000 * 0.0006 + 60.0 / 30) * 4 / 3600));

    CarbonEstimate::Summary none;
    CarbonEstimate::addAIUsage(none, QStringLiteral("gemini-2.5-flash"), 0, 10, 10);
    EXPECT_EQ(none, CarbonEstimate::Summary{});
}

TEST(CarbonEstimateTest, MassAndRatioTexts)
{
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale fr(QLocale::French, QLocale::Canada);
    const QString nb(QChar(0x00A0));
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double grams;
        QString english;
        QString french;
    };
    // 3.456 keeps two decimals, 45.67 one and 456.4 none. 1000 g already moves to kg, and 0.001 g
    // is still written as a number, while anything smaller but positive becomes "< 1 mg". Zero,
    // negative and non-finite masses all read 0 g.
    const Case cases[] = {
        {0, "0" + nb + "g", "0" + nb + "g"},
        {-5, "0" + nb + "g", "0" + nb + "g"},
        {nan, "0" + nb + "g", "0" + nb + "g"},
        {inf, "0" + nb + "g", "0" + nb + "g"},
        {1234.5, "1.23" + nb + "kg", "1,23" + nb + "kg"},
        {1000, "1.00" + nb + "kg", "1,00" + nb + "kg"},
        {456.4, "456" + nb + "g", "456" + nb + "g"},
        {100, "100" + nb + "g", "100" + nb + "g"},
        {45.67, "45.7" + nb + "g", "45,7" + nb + "g"},
        {3.456, "3.46" + nb + "g", "3,46" + nb + "g"},
        {1, "1.00" + nb + "g", "1,00" + nb + "g"},
        {0.05, "50" + nb + "mg", "50" + nb + "mg"},
        {0.0042, "4.2" + nb + "mg", "4,2" + nb + "mg"},
        {0.001, "1.0" + nb + "mg", "1,0" + nb + "mg"},
        {0.0004, "< 1" + nb + "mg", "< 1" + nb + "mg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CarbonEstimate::formatMass(en, c.grams), c.english) << c.grams;
        EXPECT_EQ(CarbonEstimate::formatMass(fr, c.grams), c.french) << c.grams;
    }

    struct Ratio {
        double ratio;
        QString english;
        QString french;
    };
    // Decimals are chosen before rounding: 9.96 is below 10 and keeps one, giving 10.0, while 10.4
    // gives 10. Zero, negative and non-finite ratios have no text at all.
    const Ratio ratios[] = {
        {9.96, "10.0", "10,0"}, {2.34, "2.3", "2,3"}, {10.4, "10", "10"}, {0, "", ""},
        {-3, "", ""},           {inf, "", ""},        {nan, "", ""},
    };
    for (const Ratio& r : ratios) {
        EXPECT_EQ(CarbonEstimate::formatRatio(en, r.ratio), r.english) << r.ratio;
        EXPECT_EQ(CarbonEstimate::formatRatio(fr, r.ratio), r.french) << r.ratio;
    }
}
