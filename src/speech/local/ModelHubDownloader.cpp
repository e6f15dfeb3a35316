/*
 * Brings a folder to a complete copy of chosen hub files. download() returns at once when the
 * folder's manifest checks out; otherwise list() asks the hub for sizes and hashes, files already
 * present with the listed size are skipped, and fetchFile() takes the others one at a time through
 * a partial file. The manifest is written after the last file, and an interrupted run is resumed
 * file by file by the next call. Paths are checked before they are joined to the folder or a URL,
 * and failures come back as values.
 */
#include "speech/local/ModelHubDownloader.h"

#include "base/Localization.h"
#include "core/HttpSession.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

#include <filesystem>

#include <qcoro/qcoronetworkreply.h>

namespace tirn {

namespace {

// The mark that isDownloadError() looks for, so a failure built without downloadFailure() does not
// count as the downloader's own.
const QString kDomain = QStringLiteral("ModelDownload");

Failure downloadFailure(const char* key, const QStringList& args = {})
{
    return Failure::other(kDomain, Localization::format(QString::fromUtf8(key), args));
}

// Asks for exactly one slash and a letter or digit at the start of each half: "owner/name" passes,
// "../x" and "a/b/c" do not. The id is put into URLs without encoding, which relies on this narrow
// character set.
bool isSafeRepositoryId(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*/[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return pattern.match(id).hasMatch() && !id.contains(QLatin1String(".."));
}

// Encodes each segment on its own, since encoding the whole path would turn its slashes into %2F:
// "a b/c" becomes "a%20b/c".
QString encodedPath(const QString& path)
{
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/')))
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(part)));
    return parts.join(QLatin1Char('/'));
}

// Leaves one slash between the two parts, whether or not the base ends in some. The path must
// already be encoded: strict mode gives an invalid URL instead of repairing it.
QUrl joinUrl(const QUrl& base, const QString& path)
{
    QString b = base.toString(QUrl::FullyEncoded);
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    return QUrl(b + QLatin1Char('/') + path, QUrl::StrictMode);
}

bool isHex(const QByteArray& s, int length)
{
    if (s.size() != length)
        return false;
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

} // namespace

ModelHubDownloader::ModelHubDownloader(QUrl baseUrl, QObject* parent)
    : QObject(parent), m_baseUrl(std::move(baseUrl)), m_manager(new QNetworkAccessManager(this))
{
    // Redirects are followed, except from https down to http.
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

bool ModelHubDownloader::isDownloadError(const Failure& error)
{
    const GenericError* generic = error.genericError();
    return generic && generic->domain == kDomain;
}

// Empty segments fail too, so "a//b" and "a/" are refused along with ".." and absolute paths.
// download() applies this to the requested files and isComplete() to the manifest's, in both cases
// before a path is joined to the folder.
bool ModelHubDownloader::isSafeRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))
        || path.contains(QChar(0)))
        return false;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool ModelHubDownloader::isComplete(const QString& folder)
{
    QFile file(QDir(folder).filePath(metadataFileName()));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Malformed JSON parses to an empty object, so it ends at the empty list test below, like a
    // manifest that names no file.
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray files = manifest.value(QStringLiteral("files")).toArray();
    if (files.isEmpty())
        return false;
    for (const QJsonValue& value : files) {
        const QJsonObject entry = value.toObject();
        const QString path = entry.value(QStringLiteral("path")).toString();
        // A missing size becomes -1, which no real file has, so the entry makes the folder
        // incomplete.
        const qint64 size = entry.value(QStringLiteral("size")).toInteger(-1);
        if (!isSafeRelativePath(path))
            return false;
        const QFileInfo info(QDir(folder).filePath(path));
        if (!info.isFile() || info.size() != size)
            return false;
    }
    return true;
}

// The arguments are taken by value because the coroutine goes on using them after its awaits, when
// the caller's own objects may be gone.
QCoro::Task<Expected<void, Failure>> ModelHubDownloader::download(HubRepository repository, QString folder,
                                                                  ProgressHandler progress, CancellationToken cancel)
{
    // Calling an empty std::function throws, so a caller without a handler is dealt with here
    // once.
    const auto report = [&progress](const ModelProgress& p) {
        if (progress)
            progress(p);
    };
    if (!isSafeRepositoryId(repository.id))
        co_return unexpected(downloadFailure("Dépôt de modèles invalide."));
    for (const QString& path : std::as_const(repository.files)) {
        if (!isSafeRelativePath(path))
            co_return unexpected(downloadFailure("Dépôt de modèles invalide."));
    }
    if (isComplete(folder)) {
        const int n = int(repository.files.size());
        report({1.0, ModelProgress::Phase::downloading, n, n, {}});
        co_return {};
    }

    report({0.0, ModelProgress::Phase::listing, 0, 0, {}});
    auto listed = co_await list(repository, cancel);
    if (!listed)
        co_return unexpected(listed.error());
    const QList<Entry> entries = std::move(*listed);

    if (!QDir().mkpath(folder))
        co_return unexpected(
            downloadFailure("Impossible d'écrire le modèle sur le disque (%@).", {QFileInfo(folder).fileName()}));

    // Files already on disk count as done, so a resumed download does not start again from 0: with
    // 300 of 400 bytes in place, the first downloading report is 0.75.
    qint64 total = 0;
    qint64 done = 0;
    int filesDone = 0;
    QList<Entry> missing;
    for (const Entry& entry : entries) {
        total += entry.size;
        const QFileInfo existing(QDir(folder).filePath(entry.path));
        if (existing.isFile() && existing.size() == entry.size) {
            done += entry.size;
            ++filesDone;
        } else {
            missing.append(entry);
        }
    }
    const int filesTotal = int(entries.size());
    const auto fractionOf = [total](qint64 bytes) {
        // A total of 0, from no files or only empty ones, counts as finished instead of dividing
        // by zero.
        return total > 0 ? std::min(1.0, double(bytes) / double(total)) : 1.0;
    };
    report({fractionOf(done), ModelProgress::Phase::downloading, filesDone, filesTotal, {}});

    for (const Entry& entry : std::as_const(missing)) {
        double lastReported = fractionOf(done);
        // Fixed for the whole file, because the callback receives the file's running total and not
        // the size of a chunk: with a total of 400, 300 before and 50 received, f is 0.875.
        const qint64 before = done;
        // Captures locals of this loop turn by reference; they stay alive in the coroutine's frame
        // while fetchFile() is awaited.
        std::function<void(qint64)> received = [&](qint64 bytes) {
            const double f = fractionOf(before + bytes);
            // About two hundred reports for a whole model are plenty for a progress bar.
            if (f - lastReported >= 0.005) {
                lastReported = f;
                report({f, ModelProgress::Phase::downloading, filesDone, filesTotal, {}});
            }
        };
        auto fetched = co_await fetchFile(repository.id, entry, folder, std::move(received), cancel);
        // The first failure ends the run. Files fetched before it already have their real names,
        // so the next call finds and skips them.
        if (!fetched)
            co_return unexpected(fetched.error());
        done += entry.size;
        ++filesDone;
        report({fractionOf(done), ModelProgress::Phase::downloading, filesDone, filesTotal, {}});
    }

    // Kept and fetched files are both listed, since isComplete() can test only what the manifest
    // names.
    QJsonArray files;
    for (const Entry& entry : entries) {
        QJsonObject o{{QStringLiteral("path"), entry.path}, {QStringLiteral("size"), entry.size}};
        if (!entry.sha256.isEmpty())
            o.insert(QStringLiteral("sha256"), QString::fromLatin1(entry.sha256));
        files.append(o);
    }
    const QJsonObject manifest{{QStringLiteral("repository"), repository.id}, {QStringLiteral("files"), files}};
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // does not leave half a manifest under the real name.
    QSaveFile out(QDir(folder).filePath(metadataFileName()));
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(manifest).toJson()) < 0 || !out.commit())
        co_return unexpected(
            downloadFailure("Impossible d'écrire le modèle sur le disque (%@).", {metadataFileName()}));
    co_return {};
}

// Returns the entries in the order of repository.files and uses the hub's answer only as a lookup
// table. A single requested file that is absent fails the whole listing.
QCoro::Task<Expected<QList<ModelHubDownloader::Entry>, Failure>> ModelHubDownloader::list(
    const HubRepository& repository, CancellationToken cancel)
{
    HttpSession session(HttpSession::Config{m_idleTimeout, std::chrono::milliseconds(120000)});
    QUrl url = joinUrl(m_baseUrl, QStringLiteral("api/models/") + repository.id + QStringLiteral("/tree/main"));
    // Without this the tree holds only its top level, and files in subfolders would not be found.
    url.setQuery(QStringLiteral("recursive=true"));
    QNetworkRequest request(url);
    const HttpResult result = co_await session.get(std::move(request), cancel);
    if (!result)
        co_return unexpected(Failure(result.error()));
    if (result->statusCode != 200)
        co_return unexpected(downloadFailure("Le téléchargement du modèle a échoué (HTTP %lld).",
                                             {QString::number(result->statusCode)}));

    const QJsonDocument doc = QJsonDocument::fromJson(result->body);
    if (!doc.isArray())
        co_return unexpected(downloadFailure("La liste des fichiers du modèle est illisible."));
    QHash<QString, Entry> byPath;
    for (const QJsonValue& value : doc.array()) {
        const QJsonObject o = value.toObject();
        if (o.value(QStringLiteral("type")).toString() != QLatin1String("file"))
            continue;
        Entry entry;
        entry.path = o.value(QStringLiteral("path")).toString();
        entry.size = o.value(QStringLiteral("size")).toInteger(-1);
        // The outer oid of a large file belongs to its small Git pointer, not to the content, so
        // both hash and size are taken from the lfs object. A hash of the wrong shape is left
        // empty, and fetchFile() then skips that comparison.
        const QJsonObject lfs = o.value(QStringLiteral("lfs")).toObject();
        if (!lfs.isEmpty()) {
            const QByteArray sha = lfs.value(QStringLiteral("oid")).toString().toLatin1().toLower();
            if (isHex(sha, 64))
                entry.sha256 = sha;
            entry.size = lfs.value(QStringLiteral("size")).toInteger(entry.size);
        } else {
            const QByteArray sha1 = o.value(QStringLiteral("oid")).toString().toLatin1().toLower();
            if (isHex(sha1, 40))
                entry.gitBlobSha1 = sha1;
        }
        byPath.insert(entry.path, entry);
    }
    QList<Entry> entries;
    for (const QString& path : repository.files) {
        const auto it = byPath.constFind(path);
        // A size of -1 means that the hub gave none; progress and the length test in fetchFile()
        // both need a real one.
        if (it == byPath.constEnd() || it->size < 0)
            co_return unexpected(downloadFailure("Le dépôt de modèles ne contient pas « %@ ».", {path}));
        entries.append(*it);
    }
    co_return entries;
}

// Streams one file to its partial path, hashing as it writes, and renames it at the end.
// Time-outs, write errors and overlong bodies only set a flag and abort the reply; the outcome is
// decided after the reply has finished, by the tests below in their order.
QCoro::Task<Expected<void, Failure>> ModelHubDownloader::fetchFile(const QString& repositoryId, const Entry& entry,
                                                                   const QString& folder,
                                                                   std::function<void(qint64)> received,
                                                                   CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return unexpected(Failure::cancelled());
    const QString finalPath = QDir(folder).filePath(entry.path);
    const QString partialPath = finalPath + QStringLiteral(".partial");
    const QString name = QFileInfo(finalPath).fileName();
    const auto diskFailure = [&name] {
        return downloadFailure("Impossible d'écrire le modèle sur le disque (%@).", {name});
    };
    if (!QDir().mkpath(QFileInfo(finalPath).absolutePath()))
        co_return unexpected(diskFailure());
    // Starts from byte zero even when a cancelled run left a partial file, because the hashes
    // below are built from the first byte on.
    QFile out(partialPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        co_return unexpected(diskFailure());

    QCryptographicHash sha256(QCryptographicHash::Sha256);
    QCryptographicHash blobSha1(QCryptographicHash::Sha1);
    // Git hashes a blob as a header followed by the content; for a file of 12 bytes the header is
    // "blob 12" and one zero byte.
    if (!entry.gitBlobSha1.isEmpty())
        blobSha1.addData(QByteArray("blob ") + QByteArray::number(entry.size) + QByteArray(1, '\0'));

    QNetworkRequest request(
        joinUrl(m_baseUrl, repositoryId + QStringLiteral("/resolve/main/") + encodedPath(entry.path)));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QPointer<QNetworkReply> reply = m_manager->get(request);
    // Deleted later and not at once, as the coroutine may resume from inside one of the reply's
    // own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(), [](QNetworkReply* r) {
        if (r)
            r->deleteLater();
    });

    bool timedOut = false;
    bool writeFailed = false;
    bool tooLong = false;
    int status = 0;
    qint64 written = 0;

    QTimer idle;
    idle.setSingleShot(true);
    // The abort makes the reply finish, which wakes the wait below; the flag then tells this case
    // from other aborted transfers.
    QObject::connect(&idle, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    idle.start(m_idleTimeout);

    const auto drain = [&] {
        // Restarted at each arrival, so the limit applies to silence and not to the length of the
        // transfer.
        idle.start(m_idleTimeout);
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray chunk = reply->readAll();
        // An error page is not the model: only a 200 answer's body is kept.
        if (status != 200 || chunk.isEmpty() || writeFailed || tooLong)
            return;
        // Tested before writing, so the partial file never outgrows the listed size: with 100
        // bytes listed and 90 written, a chunk of 20 aborts the transfer.
        if (written + chunk.size() > entry.size) {
            tooLong = true;
            reply->abort();
            return;
        }
        if (out.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
            return;
        }
        written += chunk.size();
        if (!entry.sha256.isEmpty())
            sha256.addData(chunk);
        if (!entry.gitBlobSha1.isEmpty())
            blobSha1.addData(chunk);
        received(written);
    };
    const auto readConnection = QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    const auto cancelConnection = cancel.onCancel(reply, [reply] {
        if (reply)
            reply->abort();
    });

    co_await qCoro(reply.data()).waitForFinished();
    // The reply outlives this function until its deferred deletion, while drain refers to locals
    // that do not, so the connections have to go first.
    QObject::disconnect(readConnection);
    QObject::disconnect(cancelConnection);
    idle.stop();
    // Takes what is still buffered in the finished reply; without it the last bytes could be
    // missing from the size and hash tests.
    if (!cancel.isCancelled() && !timedOut)
        drain();
    // QFile buffers its writes, so a full disk may show only here, and close() returns no result
    // to test.
    const bool flushed = out.flush();
    out.close();

    // A cancelled download keeps its partial file: the engine that cancelled decides whether
    // the work has stopped and the leftovers can go. Other failures leave nothing useful.
    if (cancel.isCancelled())
        co_return unexpected(Failure::cancelled());
    const auto fail = [&partialPath](Failure f) -> Expected<void, Failure> {
        QFile::remove(partialPath);
        return unexpected(std::move(f));
    };
    if (timedOut)
        co_return fail(Failure(NetworkError{NetworkError::Code::timedOut, {}}));
    if (writeFailed || !flushed)
        co_return fail(diskFailure());
    const QNetworkReply::NetworkError error = reply->error();
    // Qt's codes below 100 are connection errors; an answer such as 404 has a higher one and goes
    // on to the status test. The abort for an overlong body also gives a code in this range, so
    // that case is let through to the size message.
    if (error != QNetworkReply::NoError && int(error) < 100 && !tooLong)
        co_return fail(Failure(NetworkError{networkErrorCode(error), reply->errorString()}));
    status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        co_return fail(downloadFailure("Le téléchargement du modèle a échoué (HTTP %lld).", {QString::number(status)}));
    if (tooLong || written != entry.size)
        co_return fail(downloadFailure("Le fichier « %@ » du modèle n'a pas la taille attendue.", {name}));
    // toHex() gives lower case, which is why list() lowers the hub's hashes before storing them.
    if (!entry.sha256.isEmpty() && sha256.result().toHex() != entry.sha256)
        co_return fail(downloadFailure("Le fichier « %@ » du modèle est corrompu (empreinte différente).", {name}));
    if (!entry.gitBlobSha1.isEmpty() && blobSha1.result().toHex() != entry.gitBlobSha1)
        co_return fail(downloadFailure("Le fichier « %@ » du modèle est corrompu (empreinte différente).", {name}));

    // Replaces an existing file of the wrong size in one step, where QFile::rename() would refuse
    // a target that exists.
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(partialPath).toStdString(), QFile::encodeName(finalPath).toStdString(),
                            ec);
    if (ec)
        co_return fail(diskFailure());
    co_return {};
}

} // namespace tirn
