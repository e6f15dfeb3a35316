#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>

namespace tirn {

// Built-in list prices (USD) of the cloud models we call, the cost of one call, and the
// display of an amount in Canadian dollars. Nothing is fetched or configurable. Model
// identifiers are matched exactly, letter case included. Safe from any thread.
class APIPricing {
public:
    struct TokenPrice {
        double input = 0;  // USD per million input tokens
        double output = 0; // USD per million output tokens
    };

    static const QHash<QString, TokenPrice>& llmPriceTable();
    static const QHash<QString, double>& transcriptionPriceTable(); // USD per minute of audio
    // Speech models without a list price: they cost 0 and screens show their rate as unknown.
    static const QSet<QString>& freeTranscriptionModels();
    static bool isFreeTranscriptionModel(const QString& model);

    static double llmCost(const QString& model, std::int64_t inputTokens, std::int64_t outputTokens);
    // `addOnPerMinute`: a billed extra feature, e.g. Deepgram keyterms.
    static double transcriptionCost(const QString& model, double audioSeconds, double addOnPerMinute);
    static constexpr double deepgramKeytermsAddOnPerMinute = 0.08 / 60;

    // The amount in Canadian dollars, in the fr_CA currency format whatever the user's locale.
    static QString formatCAD(double usd);
    static constexpr double cadPerUSD = 1.39;
};

} // namespace tirn
