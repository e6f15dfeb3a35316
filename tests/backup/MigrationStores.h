/*
 * Gives tests of a store migration a known start and ways to look at the outcome. Records go into
 * a store through its context and reach the file only with save(), which has to come before
 * rowCounts or runSql, since those open SQLite connections of their own. The ids from
 * seedEveryKind and the counts from rowCounts are both keyed by record type name, so what went in
 * can be matched kind by kind with what came out. The log lines tell what the migration reported
 * on the way.
 */
#pragma once

// The two stores of a move, open side by side on real files in the test's data folder: the
// older single-file store and the synced pair.
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/KeyBackup.h"
#include "model/LearningSuggestion.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/PromptVersion.h"
#include "model/RecordType.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/TransformationStat.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "platform/null/NullWidgetCenter.h"

#include <QMap>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace tirn::test {

class MigrationStores : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the stores open, so that nothing done from then on reaches a real widget
        // centre.
        WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
        legacyContainer = ModelStore::makeLegacyContainer().value();
        cloudContainer = ModelStore::makeCloudContainer().value();
    }
    // A test may fix the clock; the override is static and would otherwise carry over to the next
    // test.
    void TearDown() override { Clock::clearOverride(); }

    // Borrowed from the container: after replacing legacyContainer, call this again and do not
    // keep the old reference.
    ModelContext& legacy() { return legacyContainer->mainContext(); }
    ModelContext& cloud() { return cloudContainer->mainContext(); }

    // Only inserts, without saving. Handing back the same pointer lets the caller read the new
    // record's id in one expression.
    template <typename T>
    std::shared_ptr<T> add(ModelContext& context, std::shared_ptr<T> record)
    {
        context.insert(record);
        return record;
    }
    // ASSERT_TRUE leaves this function alone: on a failure the caller still runs on, with the test
    // already marked as failed.
    static void save(ModelContext& context) { ASSERT_TRUE(context.save().has_value()); }

    static std::shared_ptr<Transcription> dictation(const QString& text, const QDateTime& createdAt)
    {
        auto t = std::make_shared<Transcription>(text, 3.5, QStringLiteral("Normal"), QStringLiteral("groq"),
                                                 QStringLiteral("whisper-large-v3-turbo"), false);
        t->createdAt = createdAt;
        return t;
    }

    // One record of every kind in the older store, saved; their ids by kind.
    QMap<QString, QSet<QUuid>> seedEveryKind()
    {
        // Fixed and in UTC, so that the day does not shift with the machine's time zone. It
        // matches the buckets below, made for 2025-03 and 2025-03-05.
        const QDateTime t0(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC);
        QMap<QString, QSet<QUuid>> ids;
        auto keep = [&ids](const RecordType& type, const QUuid& id) { ids[type.name()].insert(id); };
        // Kept in a variable because the prompt version further down refers to this preset by its
        // id.
        auto preset = add(
            legacy(), std::make_shared<PromptPreset>(QStringLiteral("Courriel"), QStringLiteral("Rends-le poli"), 1));
        keep(PromptPreset::recordType(), preset->id);
        keep(TranscriptionMode::recordType(),
             add(legacy(), std::make_shared<TranscriptionMode>(QStringLiteral("Courrier")))->id);
        keep(
            Note::recordType(),
            add(legacy(), std::make_shared<Note>(QStringLiteral("Idées"), QStringLiteral("Un été à Lyon"), false))->id);
        keep(DictionaryEntry::recordType(),
             add(legacy(), std::make_shared<DictionaryEntry>(QStringLiteral("Tirn")))->id);
        keep(Transcription::recordType(), add(legacy(), dictation(QStringLiteral("Bonjour à tous"), t0))->id);
        keep(LearningSuggestion::recordType(),
             add(legacy(),
                 std::make_shared<LearningSuggestion>(LearningSuggestion::Kind::newEntry, QStringLiteral("Tirn"),
                                                      QStringLiteral("souvent dicté"), QStringLiteral("Tirn"),
                                                      QStringList(), std::nullopt, 5, std::nullopt))
                 ->id);
        auto usage = add(legacy(), std::make_shared<APIUsageRecord>());
        usage->providerRaw = QStringLiteral("groq");
        keep(APIUsageRecord::recordType(), usage->id);
        keep(TransformationStat::recordType(),
             add(legacy(), std::make_shared<TransformationStat>(2, 14, QStringLiteral("dictation"), t0))->id);
        keep(MonthlyStatsBucket::recordType(), add(legacy(), std::make_shared<MonthlyStatsBucket>(2025, 3))->id);
        keep(DailyUsageBucket::recordType(), add(legacy(), std::make_shared<DailyUsageBucket>(2025, 3, 5))->id);
        // A tombstone is listed by recordID, the id of the record it stands for, and not by an id
        // of its own. The random one here belongs to none of the seeded records.
        keep(DeletionTombstone::recordType(),
             add(legacy(), std::make_shared<DeletionTombstone>(QUuid::createUuid(), QStringLiteral("note"), t0))
                 ->recordID);
        keep(PromptVersion::recordType(),
             add(legacy(),
                 std::make_shared<PromptVersion>(preset->id, QStringLiteral("Courriel"), QStringLiteral("Sois poli"),
                                                 PromptVersion::Origin::edit))
                 ->id);
        keep(KeyBackup::recordType(),
             add(legacy(), std::make_shared<KeyBackup>(QByteArray(16, 's'), QByteArray(32, 'v'), QByteArray(40, 'p')))
                 ->id);
        // One save for everything, so the returned ids all belong to rows that are in the file.
        save(legacy());
        return ids;
    }

    // Rows per table in each file of a container, as SQLite counts them.
    static QMap<QString, qint64> rowCounts(ModelContainer& container)
    {
        QMap<QString, qint64> counts;
        // Each file holds only the tables of its own configuration, so a container made of several
        // files is counted file by file into one map.
        for (const auto& config : container.configurations()) {
            auto db = SqliteDatabase::open(config.filePath).value();
            for (const RecordType* type : config.types) {
                // A table name cannot be a bound parameter in SQL, hence the text insertion.
                // count(*) gives one row with one column, which is why the first cell of the first
                // row is enough.
                auto rows = db->query(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(type->name()));
                // -1 marks a query that failed, for instance on an absent table, and keeps it
                // apart from 0 for an empty one.
                counts[type->name()] = rows ? std::get<qint64>(rows->front().front()) : -1;
            }
        }
        return counts;
    }

    // Runs SQL on a store file through a connection of its own (as another program would).
    static void runSql(const QString& path, const QString& sql)
    {
        // The change goes past both containers, so their contexts get no notice of it.
        auto db = SqliteDatabase::open(path).value();
        ASSERT_TRUE(db->exec(sql).has_value()) << sql.toStdString();
    }

    // Cuts each matching line down to the part that starts at the prefix: "... [SYNC] MIGRATION
    // done" becomes "MIGRATION done", free of whatever varies before it.
    static QStringList migrationLines(const QString& prefix = QStringLiteral("MIGRATION"))
    {
        // Without the flush, lines not yet written out would be missing from the log read below.
        debuglog_testing::flush();
        QStringList lines;
        for (const QString& line : readDebugLog().split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("[SYNC] ") + prefix))
                lines << line.mid(line.indexOf(prefix));
        return lines;
    }

    std::shared_ptr<ModelContainer> legacyContainer;
    std::shared_ptr<ModelContainer> cloudContainer;
};

} // namespace tirn::test
