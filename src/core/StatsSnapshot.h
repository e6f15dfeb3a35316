#pragma once

#include "core/BackupStats.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tirn {

class ModelContainer;
class ModelContext;

// What the family's widgets show: the all-time totals (the nine fields of BackupStats) and
// the leaderboard rank, kept as a small JSON document in the application-group settings. Each writer (the totals refresh,
// the leaderboard) loads the stored document, changes its own fields and saves the whole.
// Main thread.
struct StatsSnapshot : BackupStats {
    std::optional<qint64> worldRank;
    std::optional<bool> worldRankIsCapped;
    QDateTime generatedAt;

    bool operator==(const StatsSnapshot&) const = default;

    static constexpr const char* snapshotKey = "murmelbrook.widget.statsSnapshot";
    static constexpr const char* layoutsKey = "murmelbrook.widget.layouts";
    static constexpr const char* layoutsUpdatedAtKey = "murmelbrook.widget.layoutsUpdatedAt";

    // The beginning of year 1, the date of a snapshot never written.
    static QDateTime distantPast();
    static const StatsSnapshot& empty();

    // "generatedAt" is seconds since 1 January 2001 UTC; absent rank fields are left out.
    QByteArray toJson() const;
    // Nothing unless the ten non-rank members are there with the right types.
    static std::optional<StatsSnapshot> fromJson(const QByteArray& bytes);

    // The stored snapshot, or the empty one.
    static StatsSnapshot load();
    // Stores it; the caller reloads the widgets.
    void save() const;

    // The totals of `stats`, the rank fields of this snapshot and the given date.
    StatsSnapshot withTotals(const BackupStats& stats, const QDateTime& generatedAt) const;
    // Equal in every field but `generatedAt`.
    bool sameContent(const StatsSnapshot& other) const;

    // Recomputes the totals, keeps the best word total, and rewrites the snapshot (and
    // reloads the widgets) only when a total or the rank changed. It reads the whole
    // history: outside tests, use `requestRefresh`.
    static void refresh(ModelContext& context);
    // The same, with the totals read off the main thread (StatsRefresher): returns at once,
    // and the totals of what the container's files hold now are applied later.
    static void requestRefresh(const ModelContainer& container);
    // The part of `refresh` after the totals are known.
    static void apply(const BackupStats& stats);
    // The leaderboard's write of the user's rank.
    static void saveRank(std::optional<qint64> rank, std::optional<bool> isCapped);
};

using WidgetLayouts = QMap<QString, QStringList>;

// The widgets' layouts: opaque here, stored, exported and imported as they come.
WidgetLayouts loadWidgetLayouts();
std::optional<QDateTime> widgetLayoutsUpdatedAt();
void saveWidgetLayouts(const WidgetLayouts& layouts, const QDateTime& updatedAt);

} // namespace tirn
