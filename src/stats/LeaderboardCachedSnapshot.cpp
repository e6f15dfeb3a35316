/*
 * Turns a leaderboard state into compact JSON and back, and keeps it as one value in a settings
 * suite. `save` stores what `toJson` builds; `load` hands the stored bytes to `fromJson`, which
 * fills a snapshot member by member and returns it only once its checks have passed. Reading is
 * all or nothing: one malformed entry discards the whole snapshot, so a caller sees damaged data
 * as no data.
 */
#include "stats/LeaderboardCachedSnapshot.h"

#include "base/Clock.h"
#include "base/JsonInteger.h"
#include "base/SettingsSuite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tirn {

namespace {

std::optional<qint64> integerValue(const QJsonValue& v)
{
    return jsonInteger(v);
}

// An explicit JSON null counts as a missing member, so both forms leave an optional empty.
bool absent(const QJsonValue& v)
{
    return v.isUndefined() || v.isNull();
}

} // namespace

QByteArray LeaderboardCachedSnapshot::toJson() const
{
    QJsonArray list;
    for (const Entry& e : entries)
        list.append(QJsonObject{
            {QStringLiteral("id"), e.id}, {QStringLiteral("pseudo"), e.pseudo}, {QStringLiteral("words"), e.words}});
    QJsonObject o{{QStringLiteral("entries"), list},
                  {QStringLiteral("myRankIsCapped"), myRankIsCapped},
                  {QStringLiteral("myWords"), myWords},
                  {QStringLiteral("savedAt"), Clock::secondsSinceReferenceDate(savedAt)}};
    // Leaving the key out, rather than writing a zero or an empty string, lets `fromJson` tell "no
    // value" from a real one.
    if (myRecordName)
        o.insert(QStringLiteral("myRecordName"), *myRecordName);
    if (myRank)
        o.insert(QStringLiteral("myRank"), *myRank);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<LeaderboardCachedSnapshot> LeaderboardCachedSnapshot::fromJson(const QByteArray& bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    LeaderboardCachedSnapshot s;
    const QJsonValue list = o.value(QStringLiteral("entries"));
    if (!list.isArray())
        return std::nullopt;
    for (const QJsonValue& item : list.toArray()) {
        // For an item that is not an object this yields an empty object, so the lookups below are
        // harmless and the `isObject` test can wait.
        const QJsonObject e = item.toObject();
        const QJsonValue id = e.value(QStringLiteral("id"));
        const QJsonValue pseudo = e.value(QStringLiteral("pseudo"));
        const auto words = integerValue(e.value(QStringLiteral("words")));
        if (!item.isObject() || !id.isString() || !pseudo.isString() || !words)
            return std::nullopt;
        s.entries.append({id.toString(), pseudo.toString(), *words});
    }
    const QJsonValue name = o.value(QStringLiteral("myRecordName"));
    if (!absent(name)) {
        if (!name.isString())
            return std::nullopt;
        s.myRecordName = name.toString();
    }
    const QJsonValue rank = o.value(QStringLiteral("myRank"));
    if (!absent(rank)) {
        // A rank that is present but not an integer rejects the snapshot; without the check below
        // it would pass for "no rank".
        s.myRank = integerValue(rank);
        if (!s.myRank)
            return std::nullopt;
    }
    const QJsonValue capped = o.value(QStringLiteral("myRankIsCapped"));
    const auto words = integerValue(o.value(QStringLiteral("myWords")));
    const QJsonValue savedAt = o.value(QStringLiteral("savedAt"));
    if (!capped.isBool() || !words || !savedAt.isDouble())
        return std::nullopt;
    s.myRankIsCapped = capped.toBool();
    s.myWords = *words;
    s.savedAt = Clock::dateFromReferenceSeconds(savedAt.toDouble());
    return s;
}

std::optional<LeaderboardCachedSnapshot> LeaderboardCachedSnapshot::load(const SettingsSuite& suite)
{
    const auto bytes = suite.data(QLatin1String(settingsKey));
    if (!bytes)
        return std::nullopt;
    return fromJson(*bytes);
}

void LeaderboardCachedSnapshot::save(const SettingsSuite& suite) const
{
    suite.setData(QLatin1String(settingsKey), toJson());
}

} // namespace tirn
