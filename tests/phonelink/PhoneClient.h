#pragma once

// A phone as the wire rules describe it, written independently of the receiver's own code:
// it builds frames and seals payloads with OpenSSL itself and talks over real loopback TCP
// from a thread of its own (plain POSIX sockets), while the test's main thread keeps the
// receiver's event loop turning.

#include "support/Await.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tirn::test {

inline QByteArray randomBytes(int n)
{
    QByteArray bytes(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), n);
    return bytes;
}

// AES-256-GCM: ciphertext followed by the 16-byte tag. Any nonce length OpenSSL takes.
inline QByteArray seal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plain, const QByteArray& aad)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const EVP_CIPHER* cipher = key.size() == 32 ? EVP_aes_256_gcm() : EVP_aes_128_gcm();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(nonce.constData()));
    int n = 0;
    if (!aad.isEmpty())
        EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(aad.constData()), int(aad.size()));
    QByteArray out(plain.size() + 16, '\0');
    int written = 0;
    if (!plain.isEmpty()) {
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                          reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
        written = n;
    }
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + written, &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

inline QByteArray pairingKey(const QString& code, const QString& deviceID)
{
    const QByteArray password = code.toUtf8();
    const QByteArray salt = QByteArray("tirn-helper-salt1") + deviceID.toUtf8();
    QByteArray key(32, '\0');
    PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), 600000, EVP_sha256(),
                      32, reinterpret_cast<unsigned char*>(key.data()));
    return key;
}

inline QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QByteArray prefix(quint32 n)
{
    QByteArray p(4, '\0');
    p[0] = char(n >> 24);
    p[1] = char(n >> 16);
    p[2] = char(n >> 8);
    p[3] = char(n);
    return p;
}

inline QByteArray frame(const QJsonObject& message)
{
    const QByteArray body = json(message);
    return prefix(quint32(body.size())) + body;
}

// A sealed request as a phone sends it; `aad` defaults to the device identifier.
inline QJsonObject sealedRequest(const QString& type, const QString& deviceID, const QByteArray& key,
                                 const QJsonObject& record, QByteArray nonce = {}, std::optional<QByteArray> aad = {})
{
    if (nonce.isEmpty())
        nonce = randomBytes(12);
    const QByteArray payload = seal(key, nonce, json(record), aad.value_or(deviceID.toUtf8()));
    return QJsonObject{{"type", type},
                       {"deviceID", deviceID},
                       {"nonce", QString::fromLatin1(nonce.toBase64())},
                       {"payload", QString::fromLatin1(payload.toBase64())}};
}

struct Exchange {
    bool connected = false;
    std::optional<QJsonObject> reply;
    QByteArray extra;               // bytes after the first reply frame
    bool closedByPeer = false;      // the receiver closed (or reset) the connection
    double closedAfterSeconds = -1; // from connect to that close
};

struct Script {
    QList<QByteArray> writes;
    std::chrono::milliseconds pause{50};  // between writes
    std::chrono::milliseconds wait{5000}; // for the end of the reply, or for a close
    std::chrono::milliseconds linger{0};  // after a reply, to see whether more comes
    bool halfClose = false;               // stop writing once the writes are out
};

inline Exchange runScript(quint16 port, const Script& script)
{
    Exchange result;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return result;
    }
    result.connected = true;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < script.writes.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(script.pause);
        ::send(fd, script.writes[i].constData(), size_t(script.writes[i].size()), MSG_NOSIGNAL);
    }
    if (script.halfClose)
        ::shutdown(fd, SHUT_WR);
    QByteArray received;
    auto deadline = script.wait.count();
    while (true) {
        const qint64 left = deadline - clock.elapsed();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            break;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            result.closedByPeer = true;
            result.closedAfterSeconds = double(clock.elapsed()) / 1000.0;
            break;
        }
        received.append(buffer, n);
        if (!result.reply && received.size() >= 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(received.constData());
            const qsizetype length = (qsizetype(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
            if (received.size() >= 4 + length) {
                result.reply = QJsonDocument::fromJson(received.mid(4, length)).object();
                received.remove(0, 4 + length);
                deadline = clock.elapsed() + script.linger.count();
            }
        }
    }
    result.extra = received;
    ::close(fd);
    return result;
}

// Runs the script on a thread of its own while this thread's event loop turns.
inline Exchange exchange(quint16 port, const Script& script)
{
    std::future<Exchange> running = std::async(std::launch::async, [port, script] { return runScript(port, script); });
    spinUntil([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
              script.wait + script.linger + std::chrono::seconds(20));
    return running.get();
}

inline Exchange send(quint16 port, const QJsonObject& message)
{
    return exchange(port, Script{{frame(message)}});
}

} // namespace tirn::test
