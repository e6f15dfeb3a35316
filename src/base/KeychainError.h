#pragma once

#include <QString>

#include <cstdint>

namespace tirn {

// A failed keychain call with the status the secret store returned (codes in
// platform/SecretStore.h). It has no user text: a caller that tells the user says it in
// its own words.
struct KeychainError {
    enum class Kind { saveFailed, readFailed };

    Kind kind = Kind::readFailed;
    std::int32_t status = 0;

    static KeychainError saveFailed(std::int32_t status) { return {Kind::saveFailed, status}; }
    static KeychainError readFailed(std::int32_t status) { return {Kind::readFailed, status}; }

    // For log lines, e.g. "saveFailed(-25291)"; it never holds the secret or the account.
    QString debugDescription() const;

    bool operator==(const KeychainError&) const = default;
};

} // namespace tirn
