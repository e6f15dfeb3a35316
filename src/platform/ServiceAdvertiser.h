#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

namespace tirn {

// A service announced on the local network by DNS Service Discovery, so that devices find
// this computer without being told its address.
struct ServiceAdvertisement {
    QString name; // instance name; the advertiser may have to pick another on a collision
    QString type; // "_name._tcp"
    quint16 port = 0;
    QList<QPair<QString, QString>> txt; // key, value

    bool operator==(const ServiceAdvertisement&) const = default;
};

// Announces one service at a time. Both calls return at once; the announcement goes on in
// the background, and `failed` says, once per `advertise`, when it could not be made.
class ServiceAdvertiser : public QObject {
    Q_OBJECT
public:
    explicit ServiceAdvertiser(QObject* parent = nullptr) : QObject(parent)
    {
        connect(this, &ServiceAdvertiser::failed, this, [this] { m_failed = true; });
    }
    ~ServiceAdvertiser() override = default;

    // The last announcement could not be made: devices then need this computer's address.
    bool hasFailed() const { return m_failed; }

    // Replaces whatever was announced before.
    virtual void advertise(const ServiceAdvertisement& advertisement) = 0;
    // Takes the announcement back; nothing when there is none.
    virtual void withdraw() = 0;

Q_SIGNALS:
    // With a short reason for the log (never the TXT values).
    void failed(const QString& reason);

protected:
    // Called by `advertise`: a new announcement has not failed yet.
    void clearFailure() { m_failed = false; }

private:
    bool m_failed = false;
};

} // namespace tirn
