/*
 * Creates, serialises and stores the identity under which this computer writes its leaderboard
 * record. `load` ties the steps together: it reads the keyring item, parses it with `fromBytes`,
 * and only for an absent item, when asked, draws a new identity with `random` and saves it before
 * returning it. Results have three outcomes: an error, a success holding nothing, and a success
 * holding an identity.
 */
#include "stats/LeaderboardIdentity.h"

#include "core/KeychainManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <openssl/rand.h>

namespace tirn {

namespace {

LeaderboardError keyringError(const KeychainError& e)
{
    return {LeaderboardError::notAuthenticated, std::nullopt, QStringLiteral("trousseau : ") + e.debugDescription()};
}

} // namespace

// The same upper-case UUID form is written by `toBytes`. Record names are compared as plain
// strings, so a change of case would stop the user's own row from being recognised.
QString LeaderboardIdentity::recordName() const
{
    return QLatin1String(recordPrefix) + id.toString(QUuid::WithoutBraces).toUpper();
}

QByteArray LeaderboardIdentity::toBytes() const
{
    const QJsonObject o{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
                        {QStringLiteral("secret"), QString::fromLatin1(secret)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<LeaderboardIdentity> LeaderboardIdentity::fromBytes(const QByteArray& bytes)
{
    // Bytes that are not a JSON object give an empty object here, hence a null UUID and an empty
    // secret, both refused below.
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    const QUuid id = QUuid::fromString(o.value(QStringLiteral("id")).toString());
    const QString secret = o.value(QStringLiteral("secret")).toString();
    // Only the characters `random` writes may go into a header.
    static const QRegularExpression printable(QStringLiteral("^[A-Za-z0-9_-]{16,}$"));
    if (id.isNull() || !printable.match(secret).hasMatch())
        return std::nullopt;
    return LeaderboardIdentity{id, secret.toLatin1()};
}

LeaderboardIdentity LeaderboardIdentity::random()
{
    QByteArray raw(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), int(raw.size())) != 1)
        qFatal("no system randomness");
    // 32 bytes are 256 bits, which at 6 bits a character make 43 characters without padding, above
    // the 16 that `fromBytes` demands.
    return {QUuid::createUuid(), raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)};
}

Expected<std::optional<LeaderboardIdentity>, LeaderboardError> LeaderboardIdentity::load(
    const KeychainManager& keychain, bool create)
{
    const QString name = QLatin1String(account);
    const auto stored = keychain.readAccountItem(name);
    if (!stored)
        return unexpected(keyringError(stored.error()));
    if (stored->has_value()) {
        if (const auto identity = fromBytes(**stored))
            return std::optional<LeaderboardIdentity>(*identity);
        return unexpected(
            LeaderboardError{LeaderboardError::internalError, std::nullopt, QStringLiteral("identité illisible")});
    }
    if (!create)
        return std::optional<LeaderboardIdentity>();
    const LeaderboardIdentity fresh = random();
    // If saving fails the new identity is dropped: a record published under it could not be
    // changed after a restart, its secret being lost.
    if (const auto saved = keychain.saveDataForAccount(fresh.toBytes(), name); !saved)
        return unexpected(keyringError(saved.error()));
    return std::optional<LeaderboardIdentity>(fresh);
}

} // namespace tirn
