/*
 * Serves model repositories from a local HTTP server so that downloads can be tested without a
 * network. addRepository() turns a map of files into one route per file and a JSON listing, whose
 * sizes and hashes let a client check what it received. The counting methods read the server's
 * record of requests afterwards. The options are fixed when the hub is built and decide how fast
 * files are sent and whether content hashes are listed.
 */
#include "FakeModelHub.h"

#include "speech/local/WhisperPackage.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <thread>

#include <httplib.h>

namespace tirn::test {

FakeModelHub::FakeModelHub() : m_options()
{
}
FakeModelHub::FakeModelHub(Options options) : m_options(options)
{
}

std::map<std::string, std::string> FakeModelHub::transducerFiles(const std::string& tag)
{
    return {{"encoder.int8.onnx", std::string(40000, 'e') + tag},
            {"decoder.int8.onnx", std::string(3000, 'd') + tag},
            {"joiner.int8.onnx", std::string(2000, 'j') + tag},
            {"tokens.txt", "<blk> 0\n▁a 1\n▁b 2\n" + tag}};
}

std::map<std::string, std::string> FakeModelHub::whisperFiles(const QString& variant)
{
    // A variant without an export name uses its own name as the file prefix.
    const std::string name = WhisperPackage::exportName(variant).value_or(variant).toStdString();
    return {{name + "-encoder.int8.onnx", std::string(30000, 'e')},
            {name + "-decoder.int8.onnx", std::string(20000, 'd')},
            {name + "-tokens.txt", "dG9r 0\n"}};
}

void FakeModelHub::addRepository(const QString& id, const std::map<std::string, std::string>& files,
                                 const std::map<std::string, std::string>& corrupt)
{
    QJsonArray listing;
    // A directory among the files makes sure that a client picks out the entries of type file. It
    // has no route of its own.
    listing.append(QJsonObject{{"type", "directory"}, {"path", "test_wavs"}, {"oid", "0"}, {"size", 0}});
    for (const auto& [path, content] : files) {
        const QByteArray bytes = QByteArray::fromStdString(content);
        const auto c = corrupt.find(path);
        // Only the hash comes from the other content. The size stays that of the bytes really
        // served, so a client that compares sizes alone will not notice a corrupt file.
        const QByteArray hashed = c == corrupt.end() ? bytes : QByteArray::fromStdString(c->second);
        QJsonObject entry{{"type", "file"}, {"path", QString::fromStdString(path)}, {"size", qint64(bytes.size())}};
        const bool lfs = QString::fromStdString(path).endsWith(QLatin1String(".onnx"));
        if (lfs) {
            // This outer oid is not computed from the content. For .onnx files the hash to check
            // is the SHA-256 inside lfs, which is left out when listHashes is false.
            entry.insert("oid", "0123456789012345678901234567890123456789");
            QJsonObject pointer{{"size", qint64(bytes.size())}, {"pointerSize", 134}};
            if (m_options.listHashes)
                pointer.insert(
                    "oid", QString::fromLatin1(QCryptographicHash::hash(hashed, QCryptographicHash::Sha256).toHex()));
            entry.insert("lfs", pointer);
        } else if (m_options.listHashes) {
            // Git hashes a blob as the word blob, the size, a zero byte and then the content. The
            // zero byte is added with an explicit length because a plain string literal would end
            // before it.
            const QByteArray blob =
                QByteArray("blob ") + QByteArray::number(hashed.size()) + QByteArray(1, '\0') + hashed;
            entry.insert("oid", QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha1).toHex()));
        }
        listing.append(entry);

        // The handler runs later, after this loop's variables are gone, so it needs its own copies
        // of the content and options.
        const std::string body = content;
        const Options options = m_options;
        m_server.on("/" + id.toStdString() + "/resolve/main/" + path,
                    [body, options](const httplib::Request&, httplib::Response& res) {
                        if (options.pieceSize == 0) {
                            res.set_content(body, "application/octet-stream");
                            return;
                        }
                        res.set_content_provider(
                            body.size(), "application/octet-stream",
                            [body, options](size_t offset, size_t length, httplib::DataSink& sink) {
                                std::this_thread::sleep_for(options.pause);
                                // Called again with a growing offset until the whole body is sent.
                                // With 3004 bytes and pieces of 1000 the calls send 1000, 1000,
                                // 1000 and 4, each after one pause.
                                const size_t n = std::min({length, options.pieceSize, body.size() - offset});
                                return sink.write(body.data() + offset, n);
                            });
                    });
    }
    // The listing is published after the loop, when each file it names already has a route.
    m_server.reply("/api/models/" + id.toStdString() + "/tree/main", 200,
                   QJsonDocument(listing).toJson().toStdString());
}

size_t FakeModelHub::listingRequests(const QString& id) const
{
    // Counts requests whatever the answer was, so a listing that ended in 404 counts too.
    size_t n = 0;
    for (const auto& r : m_server.requests())
        n += r.path == "/api/models/" + id.toStdString() + "/tree/main" ? 1 : 0;
    return n;
}

size_t FakeModelHub::fileRequests() const
{
    // Adds up the file requests of all repositories, so it cannot tell two windows apart.
    size_t n = 0;
    for (const auto& r : m_server.requests())
        n += r.path.find("/resolve/main/") != std::string::npos ? 1 : 0;
    return n;
}

} // namespace tirn::test
