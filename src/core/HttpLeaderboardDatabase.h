#pragma once

#include "platform/LeaderboardDatabase.h"

#include <QUrl>

#include <memory>

namespace tirn {

class HttpSession;

// The leaderboard database over HTTP, in the JSON protocol of docs/LEADERBOARD.md. The
// record's write secret travels in a request header only, never in an address. Main thread.
class HttpLeaderboardDatabase : public LeaderboardDatabase {
public:
    static constexpr const char* secretHeader = "X-Leaderboard-Secret";

    // An empty base address makes a database that is not configured.
    HttpLeaderboardDatabase(HttpSession& session, QUrl baseUrl);

    // The database named by the build setting, over the shared HTTP session.
    static std::unique_ptr<HttpLeaderboardDatabase> createForBuild();

    bool isConfigured() const override { return m_baseUrl.isValid() && !m_baseUrl.isEmpty(); }
    QCoro::Task<Expected<LeaderboardRecord, LeaderboardError>> fetch(QString recordName,
                                                                     CancellationToken cancel) override;
    QCoro::Task<Expected<void, LeaderboardError>> save(LeaderboardRecord record, QByteArray writeSecret,
                                                       CancellationToken cancel) override;
    QCoro::Task<Expected<void, LeaderboardError>> remove(QString recordName, QByteArray writeSecret,
                                                         CancellationToken cancel) override;
    QCoro::Task<Expected<LeaderboardPage, LeaderboardError>> query(LeaderboardQuery query,
                                                                   CancellationToken cancel) override;

private:
    QUrl endpoint(const QString& path, const QList<QPair<QString, QString>>& items) const;

    HttpSession& m_session;
    QUrl m_baseUrl;
};

} // namespace tirn
