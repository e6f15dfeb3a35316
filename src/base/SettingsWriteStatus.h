#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <mutex>

namespace tirn {

// Which folders refuse the settings files this process replaces (read-only, full, gone): what
// the screens say of settings that are set but not kept. The settings' writer reports each
// replacement that failed and the first that went through after; a folder refuses while one of
// its files could not be replaced. Any thread: the signals reach receivers on the main thread
// queued, after the state they announce.
class SettingsWriteStatus : public QObject {
    Q_OBJECT
public:
    struct Refusal {
        QString folder;
        QString problem; // what the system said of the last failed replacement
        bool operator==(const Refusal&) const = default;
    };

    // The process's one status; never destroyed, since the writer may report during the end.
    static SettingsWriteStatus& shared();

    // The folders that refuse the settings now, in the order they began to.
    QList<Refusal> refusals() const;

    void reportFailure(const QString& filePath, const QString& problem);
    void reportSuccess(const QString& filePath);

Q_SIGNALS:
    // A folder began to refuse the settings: once, until its files are written again.
    void folderRefused(const QString& folder, const QString& problem);
    // The refusals changed (one began, one ended, or its problem changed).
    void refusalsChanged();

private:
    SettingsWriteStatus() = default;

    mutable std::mutex m_mutex;
    QList<Refusal> m_refusals;
    QSet<QString> m_refusedFiles;
};

} // namespace tirn
