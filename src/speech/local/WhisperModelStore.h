#pragma once

#include "model/WhisperModel.h"
#include "speech/local/SharedTask.h"
#include "speech/local/SpeechPackage.h"
#include "speech/local/WhisperPackage.h"

#include <QMap>
#include <QObject>
#include <QSet>

#include <map>
#include <optional>

namespace tirn {

class TranscriptionMode;
class WhisperTranscriptionService;

// Knows which Whisper models are on the computer: downloads, cancels and deletes them,
// publishes each download's progress and last error, has the engine load and warm up a
// fresh download, and remembers across launches where each model lies. Also answers the
// catalogue questions of the whole program: the display name of every transcription model
// and whether a mode's on-device model is missing. Main thread.
//
// Model folders are recorded as paths in the settings, which anything may have changed:
// a recorded path is only ever deleted when it lies inside the Whisper repository folder;
// any other (empty, the home folder, "/", elsewhere) is forgotten and left alone.
class WhisperModelStore : public QObject {
    Q_OBJECT
public:
    static WhisperModelStore& shared();
    // Loads the persisted paths.
    WhisperModelStore(WhisperPackage& package, WhisperTranscriptionService& engine, SpeechPackage& speechPackage,
                      QObject* parent = nullptr);
    ~WhisperModelStore() override { *m_alive = false; }

    // The standard-settings key of the persisted paths.
    static QString defaultsKey() { return QStringLiteral("murmelbrook.whisper.modelPaths"); }

    const QMap<QString, double>& progress() const { return m_progress; }
    const QMap<QString, QString>& errors() const { return m_errors; }
    const QSet<QString>& specializing() const { return m_specializing; }
    const QMap<QString, QString>& paths() const { return m_paths; }
    qint64 pathsRevision() const { return m_pathsRevision; }
    bool hasDownloadTask(const QString& variant) const { return m_downloadTasks.count(variant) > 0; }

    // Returns when the download has ended (it never fails: see `errors`). A variant that
    // is already downloading is left alone.
    QCoro::Task<> download(WhisperModel model);
    // Waits up to the cancel limit (20 s) for the download to stop before removing its files.
    QCoro::Task<> cancelDownload(WhisperModel model);
    void deleteModel(const WhisperModel& model);
    void deleteAll();
    bool isDownloaded(const QString& variant) const;

    std::optional<QString> repositoryFolderURL() const { return m_package->repositoryFolder(); }
    std::optional<QString> hubCacheFolderURL() const { return m_package->hubCacheFolder(); }
    // A stored path back to an absolute one, and an absolute path to its stored form
    // (relative to the home folder when it lies under it).
    static QString absolutePath(const QString& stored);
    static QString storedPath(const QString& absolute);

    void setCancelWaitSeconds(double seconds) { m_cancelWaitSeconds = seconds; }

    // The display name of any transcription model id; an unknown id is its own name.
    static QString displayName(const QString& modelID);
    // Whether the files of an on-device speech package model are missing (`chunkMs` only
    // matters for the Nemotron models). Whisper ids are answered by `isDownloaded`.
    static bool isLocalModelMissing(const QString& modelID, int chunkMs);
    bool localModelMissing(const QString& modelID, int chunkMs) const;
    // Whether a mode's on-device model still has to be downloaded.
    static bool needsLocalModelDownload(const TranscriptionMode& mode);
    bool modeNeedsLocalModelDownload(const TranscriptionMode& mode) const;

Q_SIGNALS:
    // Each is emitted only when the value changes.
    void progressChanged();
    void errorsChanged();
    void specializingChanged();
    void pathsRevisionChanged(qint64 revision);

private:
    struct Ticket {
        bool active = true;
    };

    QCoro::Task<bool> performDownload(WhisperModel model, CancellationToken cancel);
    QCoro::Task<> specialize(QString variant);
    ProgressHandler progressHandler(const QString& variant, std::shared_ptr<Ticket> ticket);
    void loadPersistedPaths();
    void savePaths() const;
    void bumpRevision();
    void setProgress(const QString& variant, std::optional<double> fraction);
    void setError(const QString& variant, std::optional<QString> text);
    void setSpecializing(const QString& variant, bool on);
    // Removes a recorded folder only when it lies inside the repository folder.
    void removeRecordedFolder(const QString& variant, const QString& stored) const;
    void removePartialFiles(const QString& variant) const;

    WhisperPackage* m_package;
    WhisperTranscriptionService* m_engine;
    SpeechPackage* m_speechPackage;
    QMap<QString, double> m_progress;
    QMap<QString, QString> m_errors;
    QSet<QString> m_specializing;
    QMap<QString, QString> m_paths;
    qint64 m_pathsRevision = 0;
    std::map<QString, SharedTask<bool>> m_downloadTasks;
    double m_cancelWaitSeconds = 20;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tirn
