#pragma once

#include "platform/ServiceAdvertiser.h"

#include <QDBusConnection>

#include <qcoro/qcorotask.h>

namespace tirn {

// Announces through the Avahi daemon over D-Bus (the system bus unless told otherwise): one
// entry group per announcement. On a name collision the daemon's alternative name is taken.
// Every call is asynchronous with a short time-out, so a hung daemon holds nobody up.
class AvahiServiceAdvertiser : public ServiceAdvertiser {
    Q_OBJECT
public:
    explicit AvahiServiceAdvertiser(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~AvahiServiceAdvertiser() override;

    void advertise(const ServiceAdvertisement& advertisement) override;
    void withdraw() override;

    // The instance name last committed (the alternative one after a collision).
    QString committedName() const { return m_name; }

private Q_SLOTS:
    void groupStateChanged(int state, const QString& error);

private:
    QCoro::Task<> publish(quint64 generation);
    // Adds the service under `m_name` and commits; false (having said why) when the daemon refuses.
    QCoro::Task<bool> addAndCommit(quint64 generation);
    QCoro::Task<> renameAfterCollision(quint64 generation);
    // Asks the daemon for another instance name; false (having said why) when it cannot.
    QCoro::Task<bool> takeAlternativeName(quint64 generation);
    void releaseGroup();
    void fail(const QString& reason, quint64 generation);

    QDBusConnection m_bus;
    quint64 m_generation = 0;
    QString m_group; // the entry group's object path, empty when none
    ServiceAdvertisement m_advertisement;
    QString m_name;
    int m_renames = 0;
};

} // namespace tirn
