#pragma once

#include "platform/SoftwareUpdater.h"

#include <QByteArray>
#include <QUrl>

#include <qcoro/qcorotask.h>

namespace tirn {

class HttpSession;

// Checks the signed release feed named by the build and compares its version with ours. With
// no feed address the build takes its updates from the system's package manager, and a check
// says so without touching the network. A feed whose signature does not verify is ignored.
class FeedSoftwareUpdater : public SoftwareUpdater {
    Q_OBJECT
public:
    FeedSoftwareUpdater(HttpSession& session, const QUrl& feedUrl, const QByteArray& publicKey,
                        const QString& currentVersion, QObject* parent = nullptr);

    // The updater of this build: the feed address and public key are build settings.
    static FeedSoftwareUpdater* createForBuild(QObject* parent = nullptr);

    // Checks become possible once the application has started the updater.
    void start();

    bool canCheckForUpdates() const override { return m_canCheck; }
    void checkForUpdates() override;
    // One check, for callers that want to await its outcome.
    QCoro::Task<UpdateCheckResult> check();

private:
    void setCanCheck(bool canCheck);
    QCoro::Task<> runCheck();

    HttpSession& m_session;
    QUrl m_feedUrl;
    QByteArray m_publicKey;
    QString m_currentVersion;
    bool m_started = false;
    bool m_canCheck = false;
};

} // namespace tirn
