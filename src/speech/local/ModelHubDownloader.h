#pragma once

#include "base/CancellationToken.h"
#include "base/Expected.h"
#include "base/Failure.h"
#include "speech/local/ModelProgress.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <chrono>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace tirn {

// One repository of the model hub and the files of it that a model needs (paths relative
// to the repository, fixed by us: the hub's listing only supplies sizes and hashes).
struct HubRepository {
    QString id; // "owner/name"
    QStringList files;
};

// Fetches model repositories from the model hub into a folder. Each file goes to
// "<name>.partial" first, is checked against the size and hash that the hub lists, and
// only then takes its real name; the manifest "metadata.json" is written last, so a folder
// without it never counts as complete. Nothing downloaded is ever run. Main thread.
class ModelHubDownloader : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDefaultBaseUrl = "https://huggingface.co";
    static QString metadataFileName() { return QStringLiteral("metadata.json"); }

    explicit ModelHubDownloader(QUrl baseUrl = QUrl(QString::fromLatin1(kDefaultBaseUrl)), QObject* parent = nullptr);

    QUrl baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QUrl& url) { m_baseUrl = url; }
    // A transfer that receives nothing for this long fails with a time-out.
    void setIdleTimeout(std::chrono::milliseconds t) { m_idleTimeout = t; }

    // Brings `folder` to a complete copy of the repository's files. A copy that its manifest
    // says is complete is reused without any network access; files already in place with
    // the listed size are kept.
    QCoro::Task<Expected<void, Failure>> download(HubRepository repository, QString folder, ProgressHandler progress,
                                                  CancellationToken cancel);

    // Whether `folder` holds a manifest whose every file is present with its listed size.
    static bool isComplete(const QString& folder);
    // A relative path that stays inside its folder.
    static bool isSafeRelativePath(const QString& path);
    // Whether a failure is one of this downloader's own (a hub answer, a file that does not
    // match its listing), as opposed to the transport's or a recogniser's.
    static bool isDownloadError(const Failure& error);

private:
    struct Entry {
        QString path;
        qint64 size = -1;
        QByteArray sha256;      // hex, when the hub gives one
        QByteArray gitBlobSha1; // hex, for files kept outside large-file storage
    };

    QCoro::Task<Expected<QList<Entry>, Failure>> list(const HubRepository& repository, CancellationToken cancel);
    QCoro::Task<Expected<void, Failure>> fetchFile(const QString& repositoryId, const Entry& entry,
                                                   const QString& folder, std::function<void(qint64)> received,
                                                   CancellationToken cancel);

    QUrl m_baseUrl;
    std::chrono::milliseconds m_idleTimeout{60000};
    QNetworkAccessManager* m_manager;
};

} // namespace tirn
