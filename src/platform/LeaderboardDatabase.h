#pragma once

#include "base/CancellationToken.h"
#include "base/Expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tirn {

// A failure of the public leaderboard database. The codes keep the numbering that the
// leaderboard's retry and message rules are written against.
struct LeaderboardError {
    enum Code : int {
        internalError = 1,
        networkUnavailable = 3,
        networkFailure = 4,
        serviceUnavailable = 6,
        requestRateLimited = 7,
        notAuthenticated = 9,
        permissionFailure = 10,
        unknownItem = 11,
        serverRejectedRequest = 15,
        operationCancelled = 20,
        zoneBusy = 23,
        serverResponseLost = 34,
    };
    int code = internalError;
    // The server's hint (Retry-After), in seconds.
    std::optional<double> retryAfterSeconds;
    // For logs: never holds an address, a record's secret or a key.
    QString detail;

    // "code N" and the detail, for log lines.
    QString localizedDescription() const;
};

// One participant's public row. Fields the server sent with another type are absent.
struct LeaderboardRecord {
    QString recordName;
    std::optional<QString> pseudo;
    std::optional<qint64> words;        // "mots"
    std::optional<QDateTime> updatedAt; // "majLe"
    // Set by the server when the record was first stored; absent on a record made here.
    std::optional<QDateTime> createdAt;
};

struct LeaderboardQuery {
    enum class Kind {
        ranking,  // every record, most words first, every field
        everyone, // every record, no field
        above,    // records with more than `threshold` words, no field
    };
    Kind kind = Kind::ranking;
    qint64 threshold = 0;
    int limit = 50;
    // Continues an earlier query of the same kind from where its page ended.
    std::optional<QString> cursor;
};

struct LeaderboardPage {
    // One result per record, in server order; a record the server could not read is an error.
    std::vector<Expected<LeaderboardRecord, LeaderboardError>> results;
    std::optional<QString> cursor;
};

// The public database that ranks every participant by dictated words. Writes carry the
// secret that created the record; the server refuses any other writer. Main thread; every
// call goes to the network.
class LeaderboardDatabase {
public:
    virtual ~LeaderboardDatabase() = default;

    // False when this build names no database: then nothing may be sent.
    virtual bool isConfigured() const = 0;

    // `unknownItem` when there is no such record.
    virtual QCoro::Task<Expected<LeaderboardRecord, LeaderboardError>> fetch(QString recordName,
                                                                             CancellationToken cancel) = 0;
    // Stores the record's "pseudo", "mots" and "majLe" (the fields it has).
    virtual QCoro::Task<Expected<void, LeaderboardError>> save(LeaderboardRecord record, QByteArray writeSecret,
                                                               CancellationToken cancel) = 0;
    // Removing a record that is not there succeeds.
    virtual QCoro::Task<Expected<void, LeaderboardError>> remove(QString recordName, QByteArray writeSecret,
                                                                 CancellationToken cancel) = 0;
    virtual QCoro::Task<Expected<LeaderboardPage, LeaderboardError>> query(LeaderboardQuery query,
                                                                           CancellationToken cancel) = 0;
};

} // namespace tirn
