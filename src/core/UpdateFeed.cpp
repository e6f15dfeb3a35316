/*
 * Checks a signed update document, extracts the version and page it announces, and compares
 * version numbers. The body is a JSON envelope whose payload and signature are Base64 text.
 * parse() decodes both, has verify() check the Ed25519 signature over the decoded payload bytes,
 * and only then reads the payload as JSON. Each stage that fails ends the parse with its own kind
 * of error.
 */
#include "core/UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <memory>

#include <openssl/evp.h>

namespace tirn {

namespace {

std::optional<QByteArray> decodeBase64(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    // Decoding stops at an invalid character instead of skipping it, so damaged text is refused
    // here.
    const auto decoded =
        QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace

bool UpdateFeed::verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey)
{
    // Ed25519 public keys are 32 bytes and signatures 64, so other sizes fail before OpenSSL is
    // called.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                    size_t(publicKey.size())),
        &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing. OpenSSL then needs the whole
    // message in one EVP_DigestVerify call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match. OpenSSL may report errors as negative numbers, which a plain truth
    // test would accept.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size()))
        == 1;
}

Expected<UpdateFeedEntry, UpdateFeedError> UpdateFeed::parse(const QByteArray& body, const QByteArray& publicKey)
{
    if (body.size() > maximumSize)
        return unexpected(UpdateFeedError::malformed);
    const QJsonDocument envelope = QJsonDocument::fromJson(body);
    if (!envelope.isObject())
        return unexpected(UpdateFeedError::malformed);
    const auto payload = decodeBase64(envelope.object().value(QLatin1String("payload")));
    if (!payload)
        return unexpected(UpdateFeedError::malformed);
    const auto signature = decodeBase64(envelope.object().value(QLatin1String("signature")));
    if (!signature)
        return unexpected(UpdateFeedError::unsigned_);
    if (!verify(*payload, *signature, publicKey))
        return unexpected(UpdateFeedError::badSignature);

    // The order matters: nothing inside the payload is interpreted until its signature has
    // matched.
    const QJsonDocument document = QJsonDocument::fromJson(*payload);
    const QJsonValue version = document.object().value(QLatin1String("version"));
    if (!document.isObject() || !version.isString() || version.toString().trimmed().isEmpty())
        return unexpected(UpdateFeedError::malformed);
    UpdateFeedEntry entry;
    entry.version = version.toString().trimmed();
    // The page is optional. An address that is not strict https with a host is left out, and the
    // version is still returned.
    const QUrl page(document.object().value(QLatin1String("url")).toString(), QUrl::StrictMode);
    if (page.isValid() && page.scheme() == QLatin1String("https") && !page.host().isEmpty())
        entry.pageUrl = page;
    return entry;
}

// Compares part by part as numbers, so "1.10" is above "1.9". Missing parts count as 0, which
// makes "1.2" equal to "1.2.0"; a part that does not parse as an unsigned number also counts as 0.
int UpdateFeed::compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.trimmed().split(QLatin1Char('.'));
    const QStringList right = b.trimmed().split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qulonglong l = i < left.size() ? left[i].toULongLong() : 0;
        const qulonglong r = i < right.size() ? right[i].toULongLong() : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

} // namespace tirn
