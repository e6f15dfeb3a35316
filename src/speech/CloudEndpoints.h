#pragma once

#include "model/TranscriptionProvider.h"

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace tirn {

// The scheme and host of each cloud vendor, for speech and language models alike. The paths
// belong to the requests; only the base is configurable, so that tests and private relays can
// stand in for a vendor: from the code, or at start-up from one environment variable per
// vendor (TIRN_GROQ_BASE_URL…). Main thread only.
class CloudEndpoints {
public:
    // The vendor's base address: the override when one is set, else the public host.
    // Empty for the providers that stay on the machine.
    static QUrl baseUrl(TranscriptionProvider provider);
    // `base` + `path`; `path` begins with "/".
    static QUrl url(TranscriptionProvider provider, const QString& path);
    // An empty URL restores the public host.
    static void setBaseUrl(TranscriptionProvider provider, const QUrl& base);
    static QUrl defaultBaseUrl(TranscriptionProvider provider);

    // Anthropic, which serves language models only.
    static QUrl anthropicBaseUrl();
    static void setAnthropicBaseUrl(const QUrl& base);
    static QUrl defaultAnthropicBaseUrl();
    // `base` + `path` for any base address (a trailing "/" of the base is dropped).
    static QUrl join(const QUrl& base, const QString& path);

    // One variable of the environment as read at start-up.
    struct EnvironmentSetting {
        QString variable;                            // e.g. "TIRN_GROQ_BASE_URL"
        std::optional<TranscriptionProvider> vendor; // none: Anthropic
        enum class State { unset, set, invalid } state = State::unset;
        QString value; // as written
        QUrl base;     // for `set`: the address taken
    };
    // The variable that moves `provider`; empty for the providers that stay on the machine.
    static QString environmentVariable(TranscriptionProvider provider);
    static constexpr const char* anthropicVariable = "TIRN_ANTHROPIC_BASE_URL";
    // Every vendor's variable in `environment`: unset (absent or blank), set to an http or
    // https address with a host (and no query, fragment or user), or invalid.
    static std::vector<EnvironmentSetting> readEnvironment(const QProcessEnvironment& environment);
    // Applies what `readEnvironment` finds: a set variable moves its vendor and is logged
    // once; an invalid one is ignored with a log line; an unset one leaves the vendor's own
    // address. Called once at start-up, before any client is made.
    static void applyEnvironment(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
};

} // namespace tirn
