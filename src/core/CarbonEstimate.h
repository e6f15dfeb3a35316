#pragma once

#include <QHash>
#include <QLocale>
#include <QString>

#include <optional>

namespace tirn {

// Electricity and CO2 of dictations and language-model calls, and what on-device speech saved
// against a cloud service. Only engines and models with a published energy figure are
// estimated; the rest is counted so that a screen can say how much its figures leave out.
// Pure computation; safe from any thread.
class CarbonEstimate {
public:
    struct Summary {
        double emittedGrams = 0;
        double avoidedGrams = 0;
        qint64 estimatedCount = 0;
        qint64 localEstimatedCount = 0;
        qint64 unestimatedCount = 0;
        double localEnergyWh = 0;
        double localReferenceCloudEnergyWh = 0;
        double aiEmittedGrams = 0;
        qint64 aiEstimatedCalls = 0;
        qint64 aiUnestimatedCalls = 0;
        bool operator==(const Summary&) const = default;
    };

    static constexpr double gramsPerKWh = 458;
    static constexpr double localPowerWatts = 4;
    static constexpr double cloudOverheadFactor = 1.54;
    static constexpr double onDeviceOutputTokensPerSecond = 30;
    static constexpr double onDeviceSecondsPerInputToken = 0.0006;
    // The cloud model that on-device dictations are compared with.
    static QString referenceCloudModel() { return QStringLiteral("whisper-large-v3-turbo"); }
    static QString onDeviceLanguageModel() { return QStringLiteral("apple-on-device"); }

    // Seconds of audio transcribed per second of work, by on-device speech model.
    static const QHash<QString, double>& localRealTimeFactors();
    // Wh per hour of audio of cloud speech models, before the overhead factor.
    static const QHash<QString, double>& cloudReferenceWh();
    // Wh per call of language models with a published figure.
    static const QHash<QString, double>& aiCallEnergyWh();

    // Wh per hour of audio; nothing when the model has no usable figure.
    static std::optional<double> energyRate(const QString& model, bool onDevice);
    static void addTranscription(Summary& summary, const QString& model, bool onDevice, double audioSeconds,
                                 std::optional<double> transcriptionSeconds = std::nullopt);
    static void addAIUsage(Summary& summary, const QString& model, qint64 calls, qint64 inputTokens,
                           qint64 outputTokens);

    static double gramsForWh(double wh) { return wh / 1000 * gramsPerKWh; }

    static QString formatMass(const QLocale& locale, double grams);
    static QString formatRatio(const QLocale& locale, double ratio);
};

} // namespace tirn
