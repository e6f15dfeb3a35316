#pragma once

#include "base/APIError.h"
#include "base/NetworkError.h"

#include <QString>

#include <variant>

namespace tirn {

// Any other failure: its domain (the area's error type) and its user text.
struct GenericError {
    QString domain;
    int code = 0;
    QString description;
};

// The failure of an operation as a value: an APIError, a transport failure or another
// area's error. What a screen shows is `localizedDescription`.
class Failure {
public:
    Failure() : m_value(GenericError{}) {}
    Failure(APIError e) : m_value(std::move(e)) {}
    Failure(NetworkError e) : m_value(std::move(e)) {}
    Failure(GenericError e) : m_value(std::move(e)) {}
    static Failure cancelled() { return Failure(NetworkError{NetworkError::Code::cancelled, {}}); }
    static Failure other(const QString& domain, const QString& description, int code = 0)
    {
        return Failure(GenericError{domain, code, description});
    }

    const APIError* apiError() const { return std::get_if<APIError>(&m_value); }
    const NetworkError* networkError() const { return std::get_if<NetworkError>(&m_value); }
    const GenericError* genericError() const { return std::get_if<GenericError>(&m_value); }
    bool isCancellation() const
    {
        const auto* n = networkError();
        return n && n->code == NetworkError::Code::cancelled;
    }
    bool isNetworkCode(NetworkError::Code code) const
    {
        const auto* n = networkError();
        return n && n->code == code;
    }

    QString localizedDescription() const;
    // The failure as the diagnostic log's French lines write it: a transport failure in
    // French whatever the interface language ("annulé", never "cancelled"); others as shown.
    QString logDescription() const;
    // No network to speak of: not connected, connection lost, timed out, host unreachable or
    // unknown. Such a failure waits for the network rather than backing off.
    bool meansNoNetwork() const;

private:
    std::variant<APIError, NetworkError, GenericError> m_value;
};

} // namespace tirn
