/*
 * Stores the widgets' statistics and layouts as JSON in the application group and reloads the
 * widgets when they are written. New totals arrive through apply(), either computed directly by
 * refresh() or handed back by StatsRefresher, while the leaderboard writes through saveRank().
 * Both load the stored snapshot, replace their own fields and save the whole, so neither erases
 * the other's part. Unchanged content is not written again, which spares the widgets a reload. The
 * layouts sit under keys of their own, next to the time they were last updated.
 */
#include "core/StatsSnapshot.h"

#include "base/Clock.h"
#include "base/JsonInteger.h"
#include "base/NotificationCenter.h"
#include "base/SettingsSuite.h"
#include "core/BackupStats.h"
#include "core/SharedDefaults.h"
#include "core/StatsRefresher.h"
#include "platform/WidgetCenter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace tirn {

namespace {

// The widgets' documents never fall back to the standard settings: a widget could not read them there.
std::optional<SettingsSuite> groupSuite()
{
    return SettingsSuite::group();
}

} // namespace

// The value also serves as a mark: saveRank compares against it to recognize a snapshot that has
// no real date yet, so both must use this function.
QDateTime StatsSnapshot::distantPast()
{
    return QDateTime::fromSecsSinceEpoch(-62135769600LL, Qt::UTC);
}

const StatsSnapshot& StatsSnapshot::empty()
{
    static const StatsSnapshot snapshot = [] {
        StatsSnapshot s;
        s.generatedAt = distantPast();
        return s;
    }();
    return snapshot;
}

QByteArray StatsSnapshot::toJson() const
{
    QJsonObject o = BackupStats::toJson();
    if (worldRank)
        o.insert(QStringLiteral("worldRank"), *worldRank);
    if (worldRankIsCapped)
        o.insert(QStringLiteral("worldRankIsCapped"), *worldRankIsCapped);
    o.insert(QStringLiteral("generatedAt"), Clock::secondsSinceReferenceDate(generatedAt));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Strict on types: a rank that is present but not a whole number rejects the whole document, and
// load() then gives the empty snapshot. For the two rank fields, a missing member and a JSON null
// both mean absent.
std::optional<StatsSnapshot> StatsSnapshot::fromJson(const QByteArray& bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const auto totals = BackupStats::fromJson(o);
    const QJsonValue generated = o.value(QStringLiteral("generatedAt"));
    if (!totals || !generated.isDouble())
        return std::nullopt;
    StatsSnapshot s = StatsSnapshot{}.withTotals(*totals, Clock::dateFromReferenceSeconds(generated.toDouble()));
    const QJsonValue rank = o.value(QStringLiteral("worldRank"));
    if (!rank.isUndefined() && !rank.isNull()) {
        const auto whole = jsonInteger(rank);
        if (!whole)
            return std::nullopt;
        s.worldRank = *whole;
    }
    const QJsonValue capped = o.value(QStringLiteral("worldRankIsCapped"));
    if (!capped.isUndefined() && !capped.isNull()) {
        if (!capped.isBool())
            return std::nullopt;
        s.worldRankIsCapped = capped.toBool();
    }
    return s;
}

StatsSnapshot StatsSnapshot::load()
{
    const auto suite = groupSuite();
    if (!suite)
        return empty();
    const auto bytes = suite->data(QLatin1String(snapshotKey));
    if (!bytes)
        return empty();
    return fromJson(*bytes).value_or(empty());
}

void StatsSnapshot::save() const
{
    if (const auto suite = groupSuite())
        suite->setData(QLatin1String(snapshotKey), toJson());
}

// The cast assigns only the BackupStats part of the copy, so the rank fields of this snapshot
// survive.
StatsSnapshot StatsSnapshot::withTotals(const BackupStats& stats, const QDateTime& date) const
{
    StatsSnapshot s = *this;
    static_cast<BackupStats&>(s) = stats;
    s.generatedAt = date;
    return s;
}

// Giving the copy the other's date lets the defaulted comparison cover the remaining fields,
// including ones added later.
bool StatsSnapshot::sameContent(const StatsSnapshot& other) const
{
    StatsSnapshot a = *this;
    a.generatedAt = other.generatedAt;
    return a == other;
}

void StatsSnapshot::refresh(ModelContext& context)
{
    apply(BackupStats::compute(context));
}

void StatsSnapshot::requestRefresh(const ModelContainer& container)
{
    StatsRefresher::shared().request(container);
}

void StatsSnapshot::apply(const BackupStats& stats)
{
    const auto best = SharedDefaults::integer(SharedDefaultsKey::dictatedWordsBest);
    // The best only rises. With 1200 stored, a total of 1500 is saved and announced, while 900
    // leaves it alone. With nothing stored, a total of 0 is not recorded.
    if (best ? stats.totalWords > *best : stats.totalWords > 0) {
        SharedDefaults::setInteger(stats.totalWords, SharedDefaultsKey::dictatedWordsBest);
        NotificationCenter::instance().post(NotificationCenter::dictatedWordsBestDidRise);
    }

    const StatsSnapshot stored = load();
    // The rank is carried over from the stored snapshot, so the comparison below comes down to the
    // totals. If they match, the old date stays too.
    const StatsSnapshot fresh = stored.withTotals(stats, Clock::now());
    if (fresh.sameContent(stored))
        return;
    fresh.save();
    WidgetCenter::shared().reloadAllTimelines();
}

void StatsSnapshot::saveRank(std::optional<qint64> rank, std::optional<bool> isCapped)
{
    StatsSnapshot s = load();
    // The capped flag has no meaning without a rank, so it is dropped before the comparison.
    // Otherwise a leftover flag would count as a change.
    if (!rank)
        isCapped.reset();
    if (s.worldRank == rank && s.worldRankIsCapped == isCapped)
        return;
    s.worldRank = rank;
    s.worldRankIsCapped = isCapped;
    // A rank saved before any totals gets the current date. An existing date is kept, since it
    // tells when the totals were taken.
    if (s.generatedAt == distantPast())
        s.generatedAt = Clock::now();
    s.save();
    WidgetCenter::shared().reloadAllTimelines();
}

WidgetLayouts loadWidgetLayouts()
{
    const auto suite = groupSuite();
    if (!suite)
        return {};
    const auto bytes = suite->data(QLatin1String(StatsSnapshot::layoutsKey));
    if (!bytes)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
    if (!doc.isObject())
        return {};
    WidgetLayouts layouts;
    const QJsonObject o = doc.object();
    // One bad entry discards everything: {"a":["x"],"b":3} gives an empty map, not the layout of
    // "a" alone.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isArray())
            return {};
        QStringList list;
        for (const QJsonValue& v : it.value().toArray()) {
            if (!v.isString())
                return {};
            list.append(v.toString());
        }
        layouts.insert(it.key(), list);
    }
    return layouts;
}

std::optional<QDateTime> widgetLayoutsUpdatedAt()
{
    const auto suite = groupSuite();
    if (!suite)
        return std::nullopt;
    const auto seconds = suite->real(QLatin1String(StatsSnapshot::layoutsUpdatedAtKey));
    // Written as a negated comparison so that NaN is refused along with zero and negative times.
    if (!seconds || !(*seconds > 0))
        return std::nullopt;
    // Rounded, because a fraction stored as a double may come back slightly below the intended
    // millisecond, and truncation would then lose one. 1.5 seconds gives 1500.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*seconds * 1000.0)), Qt::UTC);
}

void saveWidgetLayouts(const WidgetLayouts& layouts, const QDateTime& updatedAt)
{
    QJsonObject o;
    for (auto it = layouts.begin(); it != layouts.end(); ++it)
        o.insert(it.key(), QJsonArray::fromStringList(it.value()));
    if (const auto suite = groupSuite()) {
        suite->setData(QLatin1String(StatsSnapshot::layoutsKey), QJsonDocument(o).toJson(QJsonDocument::Compact));
        // Seconds with a fraction, the unit that widgetLayoutsUpdatedAt reads back: 1500 ms is
        // stored as 1.5.
        suite->setReal(QLatin1String(StatsSnapshot::layoutsUpdatedAtKey),
                       double(updatedAt.toMSecsSinceEpoch()) / 1000.0);
    }
    WidgetCenter::shared().reloadAllTimelines();
}

} // namespace tirn
