#pragma once

#include "sync/CloudError.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace tirn {

// Follows the store mirror's events (see MirroringEvent) and keeps a small status of them:
// when the last import and export succeeded, the last error, whether a step is under way. It
// logs failures, the first success of each kind in a run and the recovery after a failure;
// after a failed export it logs what the process log recorded of the mirror in the last 30 s.
// It posts "Tirn.CloudKitImportSucceeded" after every successful import. Main thread only;
// nothing of it is stored.
class CloudSyncStatus : public QObject {
    Q_OBJECT
public:
    static CloudSyncStatus& shared();
    // Tests make their own; the observer `start` registers always feeds the shared one.
    explicit CloudSyncStatus(QObject* parent = nullptr);

    // Registers the event observer, once.
    void start();
    bool isStarted() const { return m_started; }

    // The observer: takes the event from a notification and applies it to the shared
    // instance in a task of its own on the main thread.
    static void handleEventNotification(const QString& name, const QVariantMap& payload);
    void applyEvent(int kind, bool ended, bool succeeded, const std::optional<QString>& errorText);

    static std::optional<QString> describeRecordErrors(const std::optional<CloudError>& error);
    static QString ckErrorName(int code);
    // The process log's lines of the last `seconds` about the mirror's failures.
    static QStringList recentSystemLogErrors(int seconds);
    static QString kindName(int kind);

    QString statusText() const;

    std::optional<QDateTime> lastImportAt() const { return m_lastImportAt; }
    std::optional<QDateTime> lastExportAt() const { return m_lastExportAt; }
    std::optional<QString> lastErrorDescription() const { return m_lastErrorDescription; }
    bool isBusy() const { return m_isBusy; }

Q_SIGNALS:
    void lastImportAtChanged();
    void lastExportAtChanged();
    void lastErrorDescriptionChanged();
    void isBusyChanged();

private:
    void setLastError(const std::optional<QString>& text);

    std::optional<QDateTime> m_lastImportAt;
    std::optional<QDateTime> m_lastExportAt;
    std::optional<QString> m_lastErrorDescription;
    bool m_isBusy = false;
    QMetaObject::Connection m_observer;
    bool m_started = false;
    QSet<int> m_loggedFirstSuccess;
};

} // namespace tirn
