#pragma once

#include "base/Failure.h"

#include <QString>

namespace tirn {

// How long the offline queue leaves an item alone after it failed again, by kind of failure.
// No instances.
class OfflineRetryPolicy {
public:
    OfflineRetryPolicy() = delete;

    static constexpr double missingKeyBackoffSeconds = 1800;
    static constexpr double transientBackoffSeconds = 60;

    struct Failure {
        enum class Kind { missingKey, transient };
        Kind kind = Kind::transient;
        QString provider; // missingKey: the provider named by the error

        static Failure missingKey(const QString& provider) { return {Kind::missingKey, provider}; }
        static Failure transient() { return {Kind::transient, {}}; }
        bool operator==(const Failure& o) const
        {
            return kind == o.kind && (kind == Kind::transient || provider == o.provider);
        }
    };

    // A missing API key waits for the user; everything else (network failures aside, which
    // the queue handles before) is worth another try soon.
    static Failure classify(const tirn::Failure& error);
    static double backoffSeconds(const Failure& failure);
};

} // namespace tirn
