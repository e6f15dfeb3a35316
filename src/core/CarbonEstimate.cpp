/*
 * Estimates the electricity and CO2 of dictations and language-model calls, adding each item to a
 * Summary that the caller owns. For speech, energyRate turns a table figure into Wh per hour of
 * audio and addTranscription multiplies it by the audio length; for language models, addAIUsage
 * works from the number of calls or tokens. Table keys are compared exactly, so a model name in
 * another letter case counts as unestimated. The tables are built on first use and then only read.
 */
#include "core/CarbonEstimate.h"

#include <algorithm>
#include <cmath>

namespace tirn {

const QHash<QString, double>& CarbonEstimate::localRealTimeFactors()
{
    static const QHash<QString, double> table{
        {QStringLiteral("openai_whisper-large-v3-v20240930_626MB"), 7.3},
        {QStringLiteral("openai_whisper-small"), 35},
        {QStringLiteral("openai_whisper-base"), 111},
        {QStringLiteral("apple-on-device"), 70},
        {QStringLiteral("parakeet-tdt-0.6b-v3"), 139.6},
        {QStringLiteral("parakeet-unified-0.6b"), 29.1},
        {QStringLiteral("nemotron-latin-0.6b"), 24.3},
        {QStringLiteral("nemotron-multilingual-0.6b"), 24.3},
        {QStringLiteral("nemotron-en-0.6b"), 24.3},
    };
    return table;
}

const QHash<QString, double>& CarbonEstimate::cloudReferenceWh()
{
    static const QHash<QString, double> table{
        {QStringLiteral("whisper-large-v3-turbo"), 1.58},
        {QStringLiteral("whisper-large-v3"), 2.64},
    };
    return table;
}

const QHash<QString, double>& CarbonEstimate::aiCallEnergyWh()
{
    static const QHash<QString, double> table{
        {QStringLiteral("gemini-3.6-flash"), 0.24},      {QStringLiteral("gemini-3.5-flash"), 0.24},
        {QStringLiteral("gemini-3.5-flash-lite"), 0.24}, {QStringLiteral("gemini-3.1-flash-lite"), 0.24},
        {QStringLiteral("gemini-2.5-flash"), 0.24},      {QStringLiteral("gemini-2.5-flash-lite"), 0.24},
        {QStringLiteral("gemini-2.0-flash"), 0.24},      {QStringLiteral("gemini-2.0-flash-lite"), 0.24},
    };
    return table;
}

std::optional<double> CarbonEstimate::energyRate(const QString& model, bool onDevice)
{
    if (onDevice) {
        const auto it = localRealTimeFactors().constFind(model);
        if (it == localRealTimeFactors().constEnd() || !(*it > 0))
            return std::nullopt;
        // A faster model draws the same power for a shorter time: with a factor of 35, an hour of
        // audio costs 4 / 35, about 0.114 Wh.
        return localPowerWatts / *it;
    }
    const auto it = cloudReferenceWh().constFind(model);
    if (it == cloudReferenceWh().constEnd() || !(*it > 0))
        return std::nullopt;
    // For example 1.58 × 1.54, about 2.43 Wh per hour of audio.
    return *it * cloudOverheadFactor;
}

void CarbonEstimate::addTranscription(Summary& summary, const QString& model, bool onDevice, double audioSeconds,
                                      std::optional<double> transcriptionSeconds)
{
    const auto rate = energyRate(model, onDevice);
    if (!rate) {
        ++summary.unestimatedCount;
        return;
    }
    // An unusable length becomes zero hours, yet the dictation still counts as estimated.
    const double hours = (std::isfinite(audioSeconds) && audioSeconds > 0) ? audioSeconds / 3600 : 0;
    double energy = hours * *rate;
    // The measured working time bounds the estimate from below.
    if (onDevice && transcriptionSeconds && std::isfinite(*transcriptionSeconds) && *transcriptionSeconds > 0) {
        // 60 s of audio at a factor of 35 gives about 0.0019 Wh, but 10 s of measured work gives
        // 10 / 3600 × 4, about 0.0111 Wh, which then replaces it.
        const double floor = *transcriptionSeconds / 3600 * localPowerWatts;
        if (energy <= floor)
            energy = floor;
    }
    ++summary.estimatedCount;
    summary.emittedGrams += gramsForWh(energy);
    if (!onDevice)
        return;
    ++summary.localEstimatedCount;
    const auto ref = cloudReferenceWh().constFind(referenceCloudModel());
    if (ref == cloudReferenceWh().constEnd() || !(*ref > 0))
        return;
    const double reference = hours * *ref * cloudOverheadFactor;
    summary.localEnergyWh += energy;
    summary.localReferenceCloudEnergyWh += reference;
    // Clamped for each dictation, so one that used more than its cloud reference adds nothing and
    // does not cancel the savings of others. The two energy sums above take the unclamped values.
    summary.avoidedGrams += gramsForWh(std::max(reference - energy, 0.0));
}

void CarbonEstimate::addAIUsage(Summary& summary, const QString& model, qint64 calls, qint64 inputTokens,
                                qint64 outputTokens)
{
    if (calls < 1)
        return;
    double energy = 0;
    if (const auto it = aiCallEnergyWh().constFind(model); it != aiCallEnergyWh().constEnd()) {
        // Priced per call, so the token counts play no part for these models.
        energy = *it * double(calls);
    } else if (model == onDeviceLanguageModel() && (inputTokens > 0 || outputTokens >= 1)) {
        // 1000 input and 300 output tokens take 0.6 + 10 = 10.6 s, which at 4 W is about 0.0118
        // Wh. A negative count is taken as zero.
        const double seconds = double(std::max<qint64>(inputTokens, 0)) * onDeviceSecondsPerInputToken
            + double(std::max<qint64>(outputTokens, 0)) / onDeviceOutputTokensPerSecond;
        energy = seconds * localPowerWatts / 3600;
    } else {
        summary.aiUnestimatedCalls += calls;
        return;
    }
    summary.aiEstimatedCalls += calls;
    summary.aiEmittedGrams += gramsForWh(energy);
}

QString CarbonEstimate::formatMass(const QLocale& locale, double grams)
{
    // The no-break space keeps the number and its unit on one line.
    const auto text = [&](double value, int digits, const char* unit) {
        return locale.toString(value, 'f', digits) + QChar(0x00A0) + QLatin1String(unit);
    };
    if (!std::isfinite(grams) || grams <= 0)
        return text(0, 0, "g");
    if (grams >= 1000)
        return text(grams / 1000, 2, "kg");
    if (grams >= 100)
        return text(grams, 0, "g");
    if (grams >= 10)
        return text(grams, 1, "g");
    if (grams >= 1)
        return text(grams, 2, "g");
    const double mg = grams * 1000;
    if (mg >= 10)
        return text(mg, 0, "mg");
    if (mg >= 1)
        return text(mg, 1, "mg");
    // A positive mass below 1 mg is shown as a bound, to tell it apart from a true zero.
    return QStringLiteral("< ") + text(1, 0, "mg");
}

QString CarbonEstimate::formatRatio(const QLocale& locale, double ratio)
{
    if (!std::isfinite(ratio) || ratio <= 0)
        return {};
    return locale.toString(ratio, 'f', ratio < 10 ? 1 : 0);
}

} // namespace tirn
