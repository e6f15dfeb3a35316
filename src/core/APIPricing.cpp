/*
 * Prices cloud calls from fixed tables and writes amounts in Canadian dollars. A cost looks its
 * model up and falls back to a default rate when the table has no entry, so an unknown model still
 * costs something; speech models in the free set are caught before that. Costs stay in US dollars
 * as unrounded doubles, and only formatCAD converts and rounds, for display.
 */
#include "core/APIPricing.h"

#include <unicode/unum.h>
#include <unicode/ustring.h>

namespace tirn {

const QHash<QString, APIPricing::TokenPrice>& APIPricing::llmPriceTable()
{
    // Built once, on the first call, and only read afterwards, so concurrent lookups need no lock.
    static const QHash<QString, TokenPrice> table = {
        {QStringLiteral("claude-fable-5"), {10, 50}},
        {QStringLiteral("claude-opus-5"), {5, 25}},
        {QStringLiteral("claude-opus-4-8"), {5, 25}},
        {QStringLiteral("claude-opus-4-7"), {5, 25}},
        {QStringLiteral("claude-sonnet-5"), {2, 10}},
        {QStringLiteral("claude-sonnet-4-6"), {3, 15}},
        {QStringLiteral("claude-haiku-4-5"), {1, 5}},
        {QStringLiteral("gpt-5.6-sol"), {5, 30}},
        {QStringLiteral("gpt-5.6-terra"), {2.5, 15}},
        {QStringLiteral("gpt-5.6-luna"), {1, 6}},
        {QStringLiteral("gpt-5.5"), {5, 30}},
        {QStringLiteral("gpt-5.5-pro"), {30, 180}},
        {QStringLiteral("gpt-5.4"), {2.5, 15}},
        {QStringLiteral("gpt-5.4-mini"), {0.75, 4.5}},
        {QStringLiteral("gpt-5.4-nano"), {0.2, 1.25}},
        {QStringLiteral("gpt-5"), {1.25, 10}},
        {QStringLiteral("gpt-5-mini"), {0.25, 2}},
        {QStringLiteral("gpt-5-nano"), {0.05, 0.4}},
        {QStringLiteral("gpt-4.1"), {2, 8}},
        {QStringLiteral("gpt-4o"), {2.5, 10}},
        {QStringLiteral("gpt-4o-mini"), {0.15, 0.6}},
        {QStringLiteral("gemini-3.1-pro-preview"), {2, 12}},
        {QStringLiteral("gemini-3.6-flash"), {1.5, 7.5}},
        {QStringLiteral("gemini-3.5-flash"), {1.5, 9}},
        {QStringLiteral("gemini-3.5-flash-lite"), {0.3, 2.5}},
        {QStringLiteral("gemini-3.1-flash-lite"), {0.25, 1.5}},
        {QStringLiteral("gemini-2.5-pro"), {1.25, 10}},
        {QStringLiteral("gemini-2.5-flash"), {0.3, 2.5}},
        {QStringLiteral("gemini-2.5-flash-lite"), {0.1, 0.4}},
        {QStringLiteral("gemini-2.0-flash"), {0.1, 0.4}},
        {QStringLiteral("gemini-2.0-flash-lite"), {0.075, 0.3}},
        {QStringLiteral("gemma-4-31b-it"), {0, 0}},
        {QStringLiteral("gemma-4-26b-a4b-it"), {0, 0}},
        {QStringLiteral("openai/gpt-oss-120b"), {0.15, 0.75}},
        {QStringLiteral("openai/gpt-oss-20b"), {0.1, 0.5}},
        {QStringLiteral("qwen/qwen3.6-27b"), {0.6, 3}},
    };
    return table;
}

const QHash<QString, double>& APIPricing::transcriptionPriceTable()
{
    // Hourly list prices stay quotients, exactly as the providers state them.
    static const QHash<QString, double> table = {
        {QStringLiteral("whisper-large-v3"), 0.00185},
        {QStringLiteral("whisper-large-v3-turbo"), 0.04 / 60},
        {QStringLiteral("whisper-1"), 0.006},
        {QStringLiteral("gpt-4o-transcribe"), 0.006},
        {QStringLiteral("gpt-4o-mini-transcribe"), 0.003},
        {QStringLiteral("gemini-2.5-flash"), 0.002},
        {QStringLiteral("gemini-3.5-flash"), 0.004},
        {QStringLiteral("scribe_v2"), 0.22 / 60},
        {QStringLiteral("nova-3"), 0.26 / 60},
        {QStringLiteral("nova-3-multilingual"), 0.31 / 60},
        {QStringLiteral("universal-3-5-pro"), 0.0035},
        {QStringLiteral("universal-2"), 0.0025},
        {QStringLiteral("standard"), 0.45 / 60},
        {QStringLiteral("enhanced"), 0.0125},
        {QStringLiteral("melia-1"), 0.004},
        {QStringLiteral("scribe_v2_realtime"), 0.39 / 60},
        {QStringLiteral("whisper-large"), 0.29 / 60},
        {QStringLiteral("nova-2"), 0.0043},
    };
    return table;
}

const QSet<QString>& APIPricing::freeTranscriptionModels()
{
    static const QSet<QString> models = {QStringLiteral("enhanced-general"), QStringLiteral("base-general")};
    return models;
}

bool APIPricing::isFreeTranscriptionModel(const QString& model)
{
    return freeTranscriptionModels().contains(model);
}

double APIPricing::llmCost(const QString& model, std::int64_t inputTokens, std::int64_t outputTokens)
{
    // A model missing from the table is billed at 1 and 5 USD per million: 200,000 tokens in and
    // 10,000 out cost 0.20 + 0.05 = 0.25 USD. A model listed at {0, 0} is found, so it stays free.
    const TokenPrice price = llmPriceTable().value(model, TokenPrice{1, 5});
    const double inputCost = double(inputTokens) / 1'000'000 * price.input;
    const double outputCost = double(outputTokens) / 1'000'000 * price.output;
    return inputCost + outputCost;
}

double APIPricing::transcriptionCost(const QString& model, double audioSeconds, double addOnPerMinute)
{
    // Must come before the lookup: these models are not in the price table and would otherwise get
    // the default rate. The add-on is not billed for them either.
    if (isFreeTranscriptionModel(model))
        return 0;
    const double perMinute = transcriptionPriceTable().value(model, 0.006);
    // The add-on is a rate per minute like the price, so both scale with the length: 90 s of
    // nova-3 with keyterms cost 1.5 * (0.26 + 0.08) / 60 = 0.0085 USD.
    return audioSeconds / 60 * (perMinute + addOnPerMinute);
}

QString APIPricing::formatCAD(double usd)
{
    const double cad = usd * cadPerUSD;
    // Two digits would show a tiny cost as zero: 0.004 USD is 0.00556 CAD and reads 0,0056. Zero
    // and negative amounts keep two digits.
    const int fractionDigits = (cad > 0 && cad < 0.01) ? 4 : 2;

    // Only reached when ICU lacks its locale data: the same shape, without grouping.
    const auto plain = [&] {
        // arg writes %1 in the C locale, so the only point in the text is the decimal one: 2 USD
        // gives "2,78 $".
        return QStringLiteral("%1 $").arg(cad, 0, 'f', fractionDigits).replace(QLatin1Char('.'), QLatin1Char(','));
    };
    UErrorCode status = U_ZERO_ERROR;
    UNumberFormat* format = unum_open(UNUM_CURRENCY, nullptr, 0, "fr_CA", nullptr, &status);
    if (U_FAILURE(status) || !format) {
        if (format)
            unum_close(format);
        return plain();
    }
    static const UChar cadCode[] = {u'C', u'A', u'D', 0};
    unum_setTextAttribute(format, UNUM_CURRENCY_CODE, cadCode, 3, &status);
    unum_setAttribute(format, UNUM_MIN_FRACTION_DIGITS, fractionDigits);
    unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, fractionDigits);
    UChar buffer[128];
    // ICU calls do nothing once status holds a failure, so an error from setting the currency code
    // also ends at the check below.
    const int32_t length = unum_formatDouble(format, cad, buffer, 128, nullptr, &status);
    unum_close(format);
    // A text longer than the buffer sets a failure status. One of exactly 128 units has no
    // terminator but is still whole, since the length is passed on explicitly.
    if (U_FAILURE(status) || length <= 0 || length > 128)
        return plain();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
}

} // namespace tirn
