#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

namespace tirn {

class DesktopNotifications;
class UserWriteJournal;

// Says on the desktop, at once and once each time the disk begins to refuse the journal of the
// user's writes, that what is typed cannot be kept safe, which folder refuses it and why (it is
// kept in memory until the store takes it, and tried again meanwhile); and, at the end of a run
// that lost writes, how many, on the terminal and on the desktop. Main thread.
class UserWritesAlert : public QObject {
    Q_OBJECT
public:
    UserWritesAlert(UserWriteJournal& journal, std::unique_ptr<DesktopNotifications> notifications,
                    QObject* parent = nullptr);
    ~UserWritesAlert() override;

    // The end of the run: `lost` writes are neither in the store nor in its journal.
    void tellLost(int lost);

    // What the user reads.
    static QString refusalTitle();
    static QString refusalText(const QString& folder, const QString& cause);
    static QString lostTitle();
    static QString lostText(int lost, const QString& folder, const QString& cause);

private:
    void tell(int storeIndex, const QString& folder, const QString& cause);

    std::unique_ptr<DesktopNotifications> m_notifications;
    QSet<int> m_told; // the store files whose journal is refused, told so
    QString m_folder; // the last refusal, for the end
    QString m_cause;
};

} // namespace tirn
