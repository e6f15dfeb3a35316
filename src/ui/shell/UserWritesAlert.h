#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace tirn {

class DesktopNotifications;
class UserWriteJournal;

// What the run knows of a disk that refuses the journal of the user's writes, and says of it:
// at once and once each time the disk begins to refuse it, on the desktop, that what is typed
// cannot be kept safe, which folder refuses it and why (it is kept in memory until the store
// takes it, and tried again meanwhile); for as long as it lasts, to the main window's line that
// says so (`UserWritesNotice`); and, at the end of a run that lost writes, how many, on the
// terminal and on the desktop. Main thread.
class UserWritesAlert : public QObject {
    Q_OBJECT
public:
    struct Refusal {
        int storeIndex = 0;
        QString folder;
        QString cause;
        bool announced = false; // said to screen readers
    };

    UserWritesAlert(UserWriteJournal& journal, std::unique_ptr<DesktopNotifications> notifications,
                    QObject* parent = nullptr);
    ~UserWritesAlert() override;

    // The journals the disk refuses now, in the order it began to.
    const QList<Refusal>& refusals() const { return m_refusals; }
    // Screen readers have been told of the refusals there are now: a window that shows them
    // later does not say them again.
    void markAnnounced();

    // The end of the run: `lost` writes are neither in the store nor in its journal.
    void tellLost(int lost);

    // What the user reads.
    static QString refusalTitle();
    static QString refusalText(const QString& folder, const QString& cause);
    static QString lostTitle();
    static QString lostText(int lost, const QString& folder, const QString& cause);

Q_SIGNALS:
    // A refusal began or ended.
    void refusalsChanged();

private:
    void tell(int storeIndex, const QString& folder, const QString& cause);
    void forget(int storeIndex);

    std::unique_ptr<DesktopNotifications> m_notifications;
    QList<Refusal> m_refusals;
    QString m_folder; // the last refusal, for the end
    QString m_cause;
};

} // namespace tirn
