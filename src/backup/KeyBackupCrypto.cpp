/*
 * Derives, checks, seals and opens the key backup's bytes through OpenSSL's EVP interface. Both
 * derivations go through one HKDF helper and differ only in their label, so a single password and
 * salt give a verifier to store and a separate key to encrypt with. seal and open mirror each
 * other over the same byte layout. A failure comes back as an empty optional, or as false from
 * verifierMatches.
 */
#include "backup/KeyBackupCrypto.h"

#include <cstring>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace tirn {

namespace {

// One deleter with an overload per OpenSSL handle, so that an early return frees whatever was
// already created.
struct KdfFree {
    void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
    void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

std::optional<QByteArray> hkdf(const QString& password, const QByteArray& salt, const char* label)
{
    QByteArray secret = password.toUtf8();
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf)
        return std::nullopt;
    std::unique_ptr<EVP_KDF_CTX, KdfFree> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx)
        return std::nullopt;
    char digest[] = "SHA256";
    // An empty password is still a key: OpenSSL refuses a null pointer, not a zero length.
    static char emptyKey[1] = {0};
    // The entries point at the secret, salt and label instead of copying them, so these must
    // outlive the derivation. strlen leaves out the label's closing zero: the verifier's info is
    // 27 bytes, not 28. The end entry is what stops OpenSSL's scan of the array.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, secret.isEmpty() ? emptyKey : secret.data(),
                                          size_t(secret.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.constData()),
                                          size_t(salt.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(label), std::strlen(label)),
        OSSL_PARAM_construct_end(),
    };
    QByteArray out(KeyBackupCrypto::keyByteCount, Qt::Uninitialized);
    const bool ok =
        EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), size_t(out.size()), params) == 1;
    // Comes before the result is looked at, so the UTF-8 copy is wiped after a failed derivation
    // too.
    OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    if (!ok)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<QByteArray> KeyBackupCrypto::randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> KeyBackupCrypto::deriveVerifier(const QString& password, const QByteArray& salt)
{
    return hkdf(password, salt, verifierLabel);
}

std::optional<QByteArray> KeyBackupCrypto::deriveKey(const QString& password, const QByteArray& salt)
{
    return hkdf(password, salt, keyLabel);
}

bool KeyBackupCrypto::verifierMatches(const QString& password, const QByteArray& salt, const QByteArray& stored)
{
    const auto candidate = deriveVerifier(password, salt);
    // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes must be equal
    // before it runs.
    if (!candidate || candidate->size() != stored.size())
        return false;
    return CRYPTO_memcmp(candidate->constData(), stored.constData(), size_t(stored.size())) == 0;
}

std::optional<QByteArray> KeyBackupCrypto::seal(const QByteArray& key, const QByteArray& plaintext)
{
    // OpenSSL gets a bare pointer and reads 32 bytes from it, so a shorter key would be read past
    // its end.
    if (key.size() != keyByteCount)
        return std::nullopt;
    // Each box gets a new nonce, since GCM loses its guarantees when one is repeated under the
    // same key.
    const auto nonce = randomBytes(nonceByteCount);
    if (!nonce)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, KdfFree> ctx(EVP_CIPHER_CTX_new());
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded under that length.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceByteCount, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(nonce->constData()))
            != 1)
        return std::nullopt;
    QByteArray box = *nonce;
    // For 100 bytes of plaintext the box takes 128: nonce at 0 to 11, ciphertext at 12 to 111, tag
    // at 112 to 127.
    box.resize(nonceByteCount + plaintext.size() + tagByteCount);
    auto* out = reinterpret_cast<unsigned char*>(box.data()) + nonceByteCount;
    int written = 0, finalWritten = 0;
    if (!plaintext.isEmpty()
        && EVP_EncryptUpdate(ctx.get(), out, &written, reinterpret_cast<const unsigned char*>(plaintext.constData()),
                             int(plaintext.size()))
            != 1)
        return std::nullopt;
    // The tag exists only once this call has finished the encryption. An empty plaintext skips the
    // update but still gets a tag, in a box of 28 bytes.
    if (EVP_EncryptFinal_ex(ctx.get(), out + written, &finalWritten) != 1 || written + finalWritten != plaintext.size())
        return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagByteCount, out + plaintext.size()) != 1)
        return std::nullopt;
    return box;
}

std::optional<QByteArray> KeyBackupCrypto::open(const QByteArray& key, const QByteArray& box)
{
    if (key.size() != keyByteCount || box.size() < nonceByteCount + tagByteCount)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(box.constData());
    const int cipherLength = int(box.size()) - nonceByteCount - tagByteCount;
    std::unique_ptr<EVP_CIPHER_CTX, KdfFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceByteCount, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              bytes)
            != 1)
        return std::nullopt;
    QByteArray plaintext(cipherLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    int written = 0, finalWritten = 0;
    // These bytes are not authenticated yet: they may leave this function only after the final
    // call has checked the tag.
    if (cipherLength > 0 && EVP_DecryptUpdate(ctx.get(), out, &written, bytes + nonceByteCount, cipherLength) != 1)
        return std::nullopt;
    QByteArray tag = box.right(tagByteCount);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagByteCount, tag.data()) != 1)
        return std::nullopt;
    if (EVP_DecryptFinal_ex(ctx.get(), out + written, &finalWritten) != 1) {
        OPENSSL_cleanse(plaintext.data(), size_t(plaintext.size()));
        return std::nullopt;
    }
    return plaintext;
}

} // namespace tirn
