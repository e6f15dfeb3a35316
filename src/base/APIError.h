/*
 * A value type that pairs a kind of failure with the few details its text needs. The constructor
 * is private, so errors are made through the named factories, which keep kind and details
 * consistent. Callers branch on `kind()` and show `errorDescription()`.
 */
#pragma once

#include <QString>

#include <optional>

namespace tirn {

// Failures of the cloud services and of the recording around them, with their user texts.
class APIError {
public:
    // A new kind needs a factory below and a case in `errorDescription`, which otherwise returns
    // an empty string for it.
    enum class Kind {
        missingAPIKey,
        serverError,
        transcriptionJobFailed,
        networkTimeout,
        invalidResponse,
        decodingFailed,
        microphoneDenied,
        noRecording
    };

    static APIError missingAPIKey(const QString& provider);
    static APIError serverError(qint64 statusCode, const std::optional<QString>& message = std::nullopt);
    static APIError transcriptionJobFailed(const QString& provider,
                                           const std::optional<QString>& detail = std::nullopt);
    static APIError networkTimeout() { return APIError(Kind::networkTimeout); }
    static APIError invalidResponse() { return APIError(Kind::invalidResponse); }
    static APIError decodingFailed() { return APIError(Kind::decodingFailed); }
    static APIError microphoneDenied() { return APIError(Kind::microphoneDenied); }
    static APIError noRecording() { return APIError(Kind::noRecording); }

    Kind kind() const { return m_kind; }
    const QString& provider() const { return m_provider; }              // missingAPIKey, transcriptionJobFailed
    qint64 statusCode() const { return m_statusCode; }                  // serverError
    const std::optional<QString>& message() const { return m_message; } // serverError message / job detail

    QString errorDescription() const;

private:
    explicit APIError(Kind kind) : m_kind(kind) {}
    Kind m_kind;
    QString m_provider;
    // Stays 0 for the kinds that have no status, so read the kind before trusting it.
    qint64 m_statusCode = 0;
    // Shared by two kinds: the server's message or the job's detail.
    std::optional<QString> m_message;
};

} // namespace tirn
