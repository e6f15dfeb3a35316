#pragma once

#include "base/Expected.h"
#include "platform/LeaderboardDatabase.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

namespace tirn {

class KeychainManager;

// Who this computer is on the leaderboard: a record name drawn once and the secret that the
// server binds to the record at its first write. Both live together in the keyring, so one
// computer keeps one entry however often the application is reinstalled.
struct LeaderboardIdentity {
    static constexpr const char* account = "murmelbrook.leaderboard.identity";
    static constexpr const char* recordPrefix = "classement-";

    QUuid id;
    QByteArray secret; // printable: it travels as a header value

    QString recordName() const;

    QByteArray toBytes() const;
    // Nothing unless the identifier is a UUID and the secret is there.
    static std::optional<LeaderboardIdentity> fromBytes(const QByteArray& bytes);
    static LeaderboardIdentity random();

    // The stored identity. An absent item gives a new one (saved first) when `create` is set,
    // else nothing; a keyring that cannot answer is an error and never makes a new one, which
    // would orphan the record written under the old secret. Blocks on the keyring: call it
    // off the main thread.
    static Expected<std::optional<LeaderboardIdentity>, LeaderboardError> load(const KeychainManager& keychain,
                                                                               bool create);
};

} // namespace tirn
