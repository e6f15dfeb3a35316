/*
 * Checks a signed release feed for a newer version and reports the outcome through a signal.
 * checkForUpdates starts runCheck detached, which awaits check() and emits updateCheckFinished.
 * The check is unavailable until start() and while a request runs. A failed request, an HTTP error
 * or a rejected feed is logged, and the result is returned with its kind as constructed.
 */
#include "core/FeedSoftwareUpdater.h"

#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/Observable.h"
#include "core/APINetworkClient.h"
#include "core/HttpSession.h"
#include "core/UpdateFeed.h"

#include <QPointer>

namespace tirn {

FeedSoftwareUpdater::FeedSoftwareUpdater(HttpSession& session, const QUrl& feedUrl, const QByteArray& publicKey,
                                         const QString& currentVersion, QObject* parent)
    : SoftwareUpdater(parent),
      m_session(session),
      m_feedUrl(feedUrl),
      m_publicKey(publicKey),
      m_currentVersion(currentVersion)
{
}

FeedSoftwareUpdater* FeedSoftwareUpdater::createForBuild(QObject* parent)
{
    // Feed address, key and version are fixed at build time. With an empty address, check()
    // answers managedBySystem without any request.
    const QUrl feed(QStringLiteral(TIRN_UPDATE_FEED_URL));
    const QByteArray key = QByteArray::fromBase64(QByteArrayLiteral(TIRN_UPDATE_FEED_PUBLIC_KEY));
    return new FeedSoftwareUpdater(APINetworkClient::shared().session(), feed, key, QStringLiteral(TIRN_VERSION),
                                   parent);
}

void FeedSoftwareUpdater::start()
{
    m_started = true;
    setCanCheck(true);
}

void FeedSoftwareUpdater::setCanCheck(bool canCheck)
{
    setIfChanged<SoftwareUpdater>(this, m_canCheck, canCheck, &SoftwareUpdater::canCheckForUpdatesChanged);
}

void FeedSoftwareUpdater::checkForUpdates()
{
    if (!m_canCheck)
        return;
    // Runs on by itself; the outcome arrives through updateCheckFinished.
    startDetached(runCheck());
}

QCoro::Task<> FeedSoftwareUpdater::runCheck()
{
    // The updater can be destroyed while the check is suspended, so it is tested before the signal
    // is emitted.
    QPointer<FeedSoftwareUpdater> self(this);
    const UpdateCheckResult result = co_await check();
    if (self)
        Q_EMIT self->updateCheckFinished(result);
}

QCoro::Task<UpdateCheckResult> FeedSoftwareUpdater::check()
{
    UpdateCheckResult result;
    result.currentVersion = m_currentVersion;
    if (m_feedUrl.isEmpty()) {
        result.kind = UpdateCheckResult::Kind::managedBySystem;
        co_return result;
    }
    QPointer<FeedSoftwareUpdater> self(this);
    // Keeps checkForUpdates from starting a second request while this one runs.
    setCanCheck(false);
    QNetworkRequest request(m_feedUrl);
    request.setRawHeader("Accept", "application/json");
    const HttpResult reply = co_await m_session.get(request);
    // After the await only the local result may be used if the updater is gone; reading a member
    // would touch freed memory.
    if (!self)
        co_return result;
    // Restores the state set by start() instead of plain true, so a check awaited before start()
    // does not enable the command.
    setCanCheck(m_started);
    if (!reply) {
        debugLog(QStringLiteral("Update check: the release feed could not be reached (%1)")
                     .arg(reply.error().localizedDescription()),
                 QStringLiteral("UPDATE"));
        co_return result;
    }
    if (!reply->isSuccess()) {
        debugLog(QStringLiteral("Update check: the release feed answered HTTP %1").arg(reply->statusCode),
                 QStringLiteral("UPDATE"));
        co_return result;
    }
    // The body is parsed together with the public key, and no field of the result is filled from
    // it unless parse returns an entry.
    const auto entry = UpdateFeed::parse(reply->body, m_publicKey);
    if (!entry) {
        debugLog(entry.error() == UpdateFeedError::malformed
                     ? QStringLiteral("Update check: the release feed is not readable; ignored")
                     : QStringLiteral("Update check: the release feed's signature does not verify; ignored"),
                 QStringLiteral("UPDATE"));
        co_return result;
    }
    result.availableVersion = entry->version;
    result.pageUrl = entry->pageUrl;
    // An equal or older feed version gives upToDate, though the version and page are filled in
    // either way.
    result.kind = UpdateFeed::compareVersions(entry->version, m_currentVersion) > 0
        ? UpdateCheckResult::Kind::updateAvailable
        : UpdateCheckResult::Kind::upToDate;
    co_return result;
}

} // namespace tirn
