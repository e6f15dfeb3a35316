#pragma once

#include "base/CancellationToken.h"
#include "base/Expected.h"
#include "model/store/StoreConfiguration.h"
#include "platform/LeaderboardDatabase.h"
#include "stats/LeaderboardIdentity.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tirn {

class KeychainManager;
class ModelContext;
class SettingsSuite;

// Publishes the user's dictated-word total to the public leaderboard, reads the ranking page
// by page, works out the user's own rank, withdraws the user on request, and keeps the last
// good state for the next start. The statistics page drives it. Main thread; a refresh reads
// the store and the keyring on a worker thread and talks to the database over the network.
class LeaderboardManager : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QString id;
        QString pseudo;
        qint64 words = 0;
        bool isMe = false;
        bool operator==(const Entry&) const = default;
    };

    static constexpr int pageSize = 50;
    static constexpr int countLimit = 10000;
    static constexpr int visibleRowsLimit = 500;
    static constexpr int maxAttempts = 3;

    // The instance of the run, over the build's database and the session's keyring; made on
    // first use.
    static LeaderboardManager& shared();

    // Shows the cached state at once (reads the settings file).
    LeaderboardManager(LeaderboardDatabase& database, const KeychainManager& keychain, QObject* parent = nullptr);

    // One complete refresh: publish (unless opted out), own rank, first page, further pages,
    // with retries. Never fails; a second call while one runs returns at once. Cancelling
    // `cancel` ends it and arms a new refresh for when the application next becomes active.
    QCoro::Task<> refreshStep(ModelContext& context, CancellationToken cancel = {});
    QCoro::Task<> refreshStep(std::vector<StoreConfiguration> store, CancellationToken cancel = {});
    // The next page of the ranking; false when none was added.
    QCoro::Task<bool> loadMore();
    // Deletes the user's record and opts out; true when no record of this computer remains.
    QCoro::Task<bool> removeMyEntry();
    // Runs the refresh that a cancellation cut short, if any (on each activation).
    QCoro::Task<> retryOnForeground();

    // Whether this build has a leaderboard to publish to (an address of its service).
    bool isAvailable() const { return m_database.isConfigured(); }
    const QList<Entry>& entries() const { return m_entries; }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasMore() const { return m_hasMore; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& removalErrorMessage() const { return m_removalErrorMessage; }
    void setRemovalErrorMessage(const std::optional<QString>& message);
    const std::optional<QString>& myRecordName() const { return m_myRecordName; }
    qint64 myWords() const { return m_myWords; }
    std::optional<qint64> myRank() const { return m_myRank; }
    bool myRankIsCapped() const { return m_myRankIsCapped; }
    const std::optional<QDateTime>& lastGoodUpdate() const { return m_lastGoodUpdate; }
    bool firstPageAccepted() const { return m_firstPageAccepted; }
    bool needsRetryOnForeground() const { return m_needsRetryOnForeground; }

    // "—" without a rank, else "#43", with "+" when the count behind it hit its limit.
    QString rankText() const;
    std::optional<qsizetype> indexOfOwnEntry() const;

    // The user texts of a failure.
    static QString userMessage(const LeaderboardError& error);
    // Said instead when this build has no leaderboard address.
    static QString notInThisVersionMessage();
    static bool isCancellation(const LeaderboardError& error);
    struct RetryDecision {
        enum class Kind { retry, cancelled, giveUp };
        Kind kind = Kind::giveUp;
        double seconds = 0;
    };
    static RetryDecision retryDelay(const LeaderboardError& error, int attempt);

Q_SIGNALS:
    // Any of the observable fields above changed.
    void changed();

private:
    using VoidResult = Expected<void, LeaderboardError>;

    QCoro::Task<VoidResult> syncOnce(qint64 words, CancellationToken cancel);
    QCoro::Task<VoidResult> publishEntry(LeaderboardIdentity identity, qint64 words, CancellationToken cancel);
    QCoro::Task<QString> resolvePseudonym(std::optional<LeaderboardRecord> existing, CancellationToken cancel);
    QCoro::Task<qint64> countParticipants(CancellationToken cancel);
    QCoro::Task<Expected<qint64, LeaderboardError>> countRecords(LeaderboardQuery query, CancellationToken cancel);
    QCoro::Task<> fetchOwnRank(qint64 words, CancellationToken cancel);
    QCoro::Task<VoidResult> fetchFirstPage(CancellationToken cancel);
    QCoro::Task<> loadUntilOwnEntryVisible(int limit);
    QCoro::Task<Expected<std::optional<LeaderboardIdentity>, LeaderboardError>> identity(bool create);
    Entry makeEntry(const LeaderboardRecord& record) const;
    void finishFailed(const LeaderboardError& error);
    void setOptedOutState();

    // Cache, rank change and widget rank.
    void applyCachedSnapshot();
    void saveCachedSnapshot();
    void checkRankImprovement(std::optional<qint64> previousRank, bool previousCapped);
    void updateWidgetRank();

    template <typename T>
    void set(T& field, const T& value);
    void setEntries(QList<Entry> entries);

    LeaderboardDatabase& m_database;
    const KeychainManager& m_keychain;

    QList<Entry> m_entries;
    bool m_isLoading = false;
    bool m_isLoadingMore = false;
    bool m_hasMore = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_removalErrorMessage;
    std::optional<QString> m_pageCursor;
    std::optional<QString> m_myRecordName;
    qint64 m_myWords = 0;
    std::optional<qint64> m_myRank;
    bool m_myRankIsCapped = false;
    std::optional<QDateTime> m_lastGoodUpdate;
    bool m_needsRetryOnForeground = false;
    std::optional<std::vector<StoreConfiguration>> m_lastRefreshStore;
    bool m_firstPageAccepted = false;
    std::optional<LeaderboardIdentity> m_identity;
    // Removals under way: a save that lands meanwhile is taken back.
    int m_removalsRunning = 0;
};

} // namespace tirn
