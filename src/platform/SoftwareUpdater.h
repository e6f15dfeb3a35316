#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace tirn {

// What a user-initiated update check found out.
struct UpdateCheckResult {
    enum class Kind {
        managedBySystem, // this build takes its updates from the system's package manager
        upToDate,
        updateAvailable,
        failed, // unreachable feed, or a feed that is not signed by us
    };
    Kind kind = Kind::failed;
    QString currentVersion;
    QString availableVersion;
    std::optional<QUrl> pageUrl;

    QString title() const;
    QString message() const;
};

// The application's software-update service: it tells whether a user-initiated check can start
// now and runs one on request. It only ever informs: nothing is downloaded or run.
class SoftwareUpdater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool canCheckForUpdates() const = 0;
    // Starts a user-initiated check; updateCheckFinished reports its outcome. Ignored while
    // a check cannot start.
    virtual void checkForUpdates() = 0;

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void updateCheckFinished(const tirn::UpdateCheckResult& result);
};

} // namespace tirn
