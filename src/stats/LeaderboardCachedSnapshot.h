#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tirn {

class SettingsSuite;

// The last good leaderboard state, kept in the application-group settings so that the
// statistics page shows the ranking and the rank at once, before any network traffic.
struct LeaderboardCachedSnapshot {
    struct Entry {
        QString id;
        QString pseudo;
        qint64 words = 0;
        bool operator==(const Entry&) const = default;
    };

    static constexpr const char* settingsKey = "murmelbrook.leaderboard.cachedSnapshot";
    static constexpr int maxEntries = 100;

    QList<Entry> entries;
    std::optional<QString> myRecordName;
    std::optional<qint64> myRank;
    bool myRankIsCapped = false;
    qint64 myWords = 0;
    QDateTime savedAt;

    bool operator==(const LeaderboardCachedSnapshot&) const = default;

    // Compact JSON; "savedAt" in seconds since 2001-01-01 UTC; absent optionals left out.
    QByteArray toJson() const;
    // Nothing unless every required member is there with its type.
    static std::optional<LeaderboardCachedSnapshot> fromJson(const QByteArray& bytes);

    // Reads the suite's file (on the calling thread).
    static std::optional<LeaderboardCachedSnapshot> load(const SettingsSuite& suite);
    void save(const SettingsSuite& suite) const;
};

} // namespace tirn
