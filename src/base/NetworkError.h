#pragma once

#include <QString>

namespace tirn {

// A transport failure (no HTTP answer), named after the platform's URL error codes that the
// callers tell apart.
struct NetworkError {
    enum class Code {
        timedOut,
        networkConnectionLost,
        notConnectedToInternet,
        cannotConnectToHost,
        cannotFindHost,
        cancelled,
        secureConnectionFailed,
        badServerResponse,
        // The answer grew beyond what the session accepts: refused before it is read whole.
        dataLengthExceedsMaximum,
        unknown
    };
    Code code = Code::unknown;
    QString detail; // the transport's own words, for logs; never holds a URL or key

    bool operator==(const NetworkError& o) const { return code == o.code; }
    QString localizedDescription() const;
    // The description in French (true) or English, whatever the interface language.
    QString description(bool french) const;
};

} // namespace tirn
