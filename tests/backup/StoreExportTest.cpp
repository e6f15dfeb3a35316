// The export of a real store file: what the document holds and leaves out, its order, and
// that unchanged data gives the same bytes.
#include "backup/StoreExport.h"

#include "JsonKeyOrder.h"
#include "backup/DataBackup.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/RunEnd.h"
#include "core/StatsSnapshot.h"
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
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/TransformationStat.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelStore.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <limits>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

const QDateTime exportT0(QDate(2025, 3, 5), QTime(9, 41, 7, 250), Qt::UTC);

QString upper(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class StoreExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
        Clock::setOverride([] { return exportT0; });
        auto container = ModelStore::makeCloudContainer();
        ASSERT_TRUE(container.has_value());
        m_container = *container;
    }
    void TearDown() override { Clock::clearOverride(); }

    ModelContext& context() { return m_container->mainContext(); }
    template <typename T>
    std::shared_ptr<T> add(std::shared_ptr<T> record)
    {
        context().insert(record);
        m_salts << upper(record->dedupSalt);
        return record;
    }

    // One record of every kind, and the cases the document treats apart.
    void seed()
    {
        auto prompt =
            add(std::make_shared<PromptPreset>(QStringLiteral("Résumé"), QStringLiteral("Résume « ceci »"), 3));
        prompt->updatedAt = exportT0;
        prompt->lastEditedDeviceID = QString(); // "" is a value
        prompt->trashedAt = exportT0.addDays(-1);
        prompt->isTrashed = true;
        auto mode = add(std::make_shared<TranscriptionMode>(QStringLiteral("Courriel")));
        mode->updatedAt = exportT0;
        mode->promptPresetID = prompt->id;
        mode->nemotronChunkMs = 560;
        auto note =
            add(std::make_shared<Note>(QStringLiteral("Titre"), QStringLiteral("Contenu\nsur deux lignes"), true));
        note->updatedAt = exportT0;
        note->assistantTranscriptJSON = QStringLiteral("{pas du json");
        auto entry =
            add(std::make_shared<DictionaryEntry>(QStringLiteral("Tirn"), QStringList{QStringLiteral("tirne")}));
        entry->updatedAt = exportT0;
        entry->lastUsedAt = exportT0;

        m_kept = add(std::make_shared<Transcription>(QStringLiteral("Bonjour à tous"), 2.5, QString(),
                                                     QStringLiteral("groq"), QStringLiteral("whisper-large-v3-turbo"),
                                                     true));
        m_kept->createdAt = exportT0.addSecs(-60);
        m_kept->aiOutputText = QStringLiteral("Bonjour à tous.");
        m_kept->aiCostUSD = 0.000125;
        m_kept->audioFileName = QStringLiteral("tirn-mac-audio.m4a");
        m_kept->wasSentToComputers = true;
        auto purged = add(std::make_shared<Transcription>(QStringLiteral("un deux trois"), 1, QStringLiteral("Normal"),
                                                          QStringLiteral("groq"), QStringLiteral("w"), false));
        purged->purgeContent(QStringLiteral("test"), QStringLiteral(__FILE__));
        m_purged = purged->id;
        m_pending = add(std::make_shared<Transcription>(QStringLiteral("en attente"), 3, QString(),
                                                        QStringLiteral("groq"), QStringLiteral("w"), false));
        m_pending->offlinePendingAt = exportT0;
        m_pending->audioData = QByteArray("RIFF....WAVE");

        auto learning = add(std::make_shared<LearningSuggestion>());
        learning->title = QStringLiteral("Ajouter Tirn");
        auto usage = add(std::make_shared<APIUsageRecord>());
        usage->date = exportT0;
        usage->providerRaw = QStringLiteral("groq");
        usage->costUSD = 0.1;
        m_deleted = QUuid::createUuid();
        m_tombstones << upper(add(std::make_shared<DeletionTombstone>(m_deleted, QStringLiteral("note"), exportT0))->id)
                     << upper(add(std::make_shared<DeletionTombstone>(m_deleted, QStringLiteral("note"),
                                                                      exportT0.addSecs(-5)))
                                  ->id);
        auto stat = add(std::make_shared<TransformationStat>(2, 10, QStringLiteral("transform"), exportT0));
        auto twin = add(std::make_shared<TransformationStat>(1, 5, QStringLiteral("transform"), exportT0));
        twin->id = stat->id;
        auto month = add(std::make_shared<MonthlyStatsBucket>(2024, 6));
        month->modeCountsJSON = QByteArray("{\"Normal\":3}");
        auto day = add(std::make_shared<DailyUsageBucket>(2024, 6, 1));
        day->byModelJSON = QByteArray("{}");

        auto version = std::make_shared<PromptVersion>(prompt->id, QStringLiteral("v"), QStringLiteral("old"),
                                                       PromptVersion::Origin::edit);
        context().insert(version);
        m_localIDs << upper(version->id);
        auto keys = std::make_shared<KeyBackup>(QByteArray(32, 's'), QByteArray(32, 'v'), QByteArray(40, 'p'));
        context().insert(keys);
        m_localIDs << upper(keys->id);
        ASSERT_TRUE(context().save().has_value());
        saveWidgetLayouts({{QStringLiteral("small"), {QStringLiteral("words")}}}, exportT0.addDays(-2));
    }

    std::shared_ptr<ModelContainer> m_container;
    std::shared_ptr<Transcription> m_kept, m_pending;
    QUuid m_purged, m_deleted;
    QStringList m_salts, m_tombstones, m_localIDs;
};

TEST_F(StoreExportTest, ExportingTwiceDiffersOnlyInTheExportTime)
{
    seed();
    const QString first = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("first.json"));
    const QString second = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("second.json"));
    ASSERT_TRUE(test::await(DataBackup::exportToFile(*m_container, first)));
    Clock::setOverride([] { return exportT0.addSecs(3600); });
    ASSERT_TRUE(test::await(DataBackup::exportToFile(*m_container, second)));
    const QByteArray a = readFile(first), b = readFile(second);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(QFileInfo(first).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());

    const QList<QByteArray> linesA = a.split('\n'), linesB = b.split('\n');
    ASSERT_EQ(linesA.size(), linesB.size());
    QList<QByteArray> differing;
    for (qsizetype i = 0; i < linesA.size(); ++i) {
        if (linesA[i] != linesB[i])
            differing << linesA[i].trimmed() + " | " + linesB[i].trimmed();
    }
    ASSERT_EQ(differing.size(), 1);
    EXPECT_EQ(
        differing[0],
        QByteArray("\"exportedAt\": \"2025-03-05T09:41:07.250Z\", | \"exportedAt\": \"2025-03-05T10:41:07.250Z\","));

    EXPECT_EQ(test::firstUnsortedKey(a), QString());
    // Every date in one form; every identifier in upper case.
    const QRegularExpression dateLike(QStringLiteral("\"(\\d{4}-\\d\\d-\\d\\d[^\"]*)\""));
    const QRegularExpression dateForm(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));
    int dates = 0;
    for (auto it = dateLike.globalMatch(QString::fromUtf8(a)); it.hasNext(); ++dates) {
        const QString date = it.next().captured(1);
        EXPECT_TRUE(dateForm.match(date).hasMatch()) << date.toStdString();
    }
    EXPECT_GT(dates, 20);
    const QRegularExpression uuidLike(
        QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"));
    int ids = 0;
    for (auto it = uuidLike.globalMatch(QString::fromUtf8(a)); it.hasNext(); ++ids) {
        const QString id = it.next().captured(0);
        EXPECT_EQ(id, id.toUpper());
    }
    EXPECT_GT(ids, 14);

    // Left out: the waiting dictation, every salt, the tombstones' own identifiers, the
    // dictation's local bookkeeping, and the local-only records.
    EXPECT_FALSE(a.contains(upper(m_pending->id).toUtf8()));
    EXPECT_FALSE(a.contains("en attente"));
    for (const QString& hidden : m_salts + m_tombstones + m_localIDs)
        EXPECT_FALSE(a.contains(hidden.toUtf8())) << hidden.toStdString();
    for (const char* key :
         {"dedupSalt", "audioFileName", "wasSentToComputers", "offlinePendingAt", "audioData", "salt", "verifier"})
        EXPECT_FALSE(a.contains(QByteArray("\"") + key + "\"")) << key;
    EXPECT_TRUE(a.contains("\"lastEditedDeviceID\": \"\""));
    EXPECT_TRUE(a.contains("\"modeName\": \"\""));

    const auto payload = DataBackup::decode(a);
    ASSERT_TRUE(payload) << payload.error().localizedDescription().toStdString();
    EXPECT_EQ(payload->schema, 1);
    EXPECT_EQ(payload->app, QStringLiteral("Tirn"));
    ASSERT_EQ(payload->transcriptions.size(), 2u);
    for (const auto& t : payload->transcriptions) {
        if (t.id == m_purged) {
            EXPECT_EQ(t.purgedAt, std::optional<QDateTime>(exportT0));
            EXPECT_EQ(t.storedWordCount, std::optional<qint64>(3));
            EXPECT_EQ(t.text, QString());
        } else {
            EXPECT_EQ(t.id, m_kept->id);
            EXPECT_FALSE(t.storedWordCount.has_value());
            EXPECT_EQ(t.aiCostUSD, std::optional<double>(0.000125));
            EXPECT_EQ(t.wasMadeOffline, std::optional<bool>(false));
        }
    }
    ASSERT_EQ(payload->tombstones->size(), 2u);
    EXPECT_EQ(payload->tombstones->at(0).deletedAt, exportT0.addSecs(-5)); // same record: by date
    EXPECT_EQ(payload->transformStats->size(), 2u);
    EXPECT_EQ(payload->statsBuckets->at(0).modeCountsJSON, std::optional<QByteArray>("{\"Normal\":3}"));
    EXPECT_EQ(payload->prompts[0].lastEditedDeviceID, std::optional<QString>(QString()));
    EXPECT_EQ(payload->modes[0].sendsDictionaryBias, std::optional<bool>(true));
    EXPECT_EQ(payload->stats->totalCount, 3); // the totals count the waiting dictation too
    ASSERT_TRUE(payload->widgetLayouts.has_value());
    EXPECT_EQ(payload->widgetLayouts->value(QStringLiteral("small")), QStringList{QStringLiteral("words")});
    EXPECT_EQ(payload->widgetLayoutsUpdatedAt, std::optional<QDateTime>(exportT0.addDays(-2)));

    // The document held in memory is the same document.
    const auto inMemory = DataBackup::encode(DataBackup::makePayload(context(), exportT0));
    ASSERT_TRUE(inMemory);
    EXPECT_EQ(*inMemory, a);
}

TEST_F(StoreExportTest, EmptyStoreGivesEmptyListsAndNoWidgetMembers)
{
    const auto payload = DataBackup::makePayload(context());
    EXPECT_EQ(payload.exportedAt, exportT0);
    EXPECT_TRUE(payload.prompts.empty() && payload.transcriptions.empty() && payload.usage.empty());
    ASSERT_TRUE(payload.tombstones && payload.transformStats && payload.statsBuckets && payload.usageBuckets);
    EXPECT_TRUE(payload.tombstones->empty() && payload.usageBuckets->empty());
    EXPECT_EQ(payload.stats, std::optional<BackupStats>(BackupStats{}));
    EXPECT_FALSE(payload.widgetLayouts || payload.widgetLayoutsUpdatedAt);
    saveWidgetLayouts({}, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    const auto again = DataBackup::makePayload(context());
    EXPECT_FALSE(again.widgetLayouts || again.widgetLayoutsUpdatedAt);
}

TEST_F(StoreExportTest, NumbersBeyondTheDocumentAreWrittenAsTheNearestOneAndDoNotStopTheExport)
{
    seed();
    m_kept->duration = std::numeric_limits<double>::infinity();
    // Two costs whose sum is beyond any double, and counts whose sum is beyond any integer.
    for (int i = 0; i < 2; ++i) {
        auto usage = add(std::make_shared<APIUsageRecord>());
        usage->date = exportT0;
        usage->costUSD = 1e308;
        auto month = add(std::make_shared<MonthlyStatsBucket>(2024, 1 + i));
        month->words = std::numeric_limits<qint64>::max() - 1;
        month->count = std::numeric_limits<qint64>::max() - 1;
    }
    ASSERT_TRUE(context().save().has_value());
    const QString path = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("tirn-donnees.json"));
    const auto result = test::await(DataBackup::exportToFile(*m_container, path));
    ASSERT_TRUE(result) << result.error().localizedDescription().toStdString();
    const QJsonObject document = QJsonDocument::fromJson(readFile(path)).object();
    const QJsonObject stats = document.value(QStringLiteral("stats")).toObject();
    EXPECT_EQ(stats.value(QStringLiteral("allTimeCostUSD")).toDouble(), std::numeric_limits<double>::max());
    EXPECT_EQ(stats.value(QStringLiteral("totalWords")).toInteger(), std::numeric_limits<qint64>::max());
    EXPECT_GE(stats.value(QStringLiteral("timeSavedSeconds")).toDouble(), 0);
    bool found = false;
    for (const QJsonValue& t : document.value(QStringLiteral("transcriptions")).toArray())
        found =
            found || t.toObject().value(QStringLiteral("duration")).toDouble() == std::numeric_limits<double>::max();
    EXPECT_TRUE(found);
    debuglog_testing::flush();
    EXPECT_TRUE(readDebugLog().contains(
        QStringLiteral("BACKUP nombre non fini ramené au plus proche écrivable : transcriptions[")));
}

TEST_F(StoreExportTest, ListsFollowTheIdentifierThenTheRowOrder)
{
    // Inserted in random identifier order; several rows share one identifier.
    std::vector<QUuid> ids;
    for (int i = 0; i < 1200; ++i)
        ids.push_back(QUuid::createUuid());
    const QUuid shared = ids[500];
    for (int i = 0; i < 1200; ++i) {
        auto stat = std::make_shared<TransformationStat>(i, i, QStringLiteral("s"), exportT0);
        stat->id = ids[size_t(i)];
        context().insert(stat);
    }
    for (int i = 0; i < 6; ++i) {
        auto stat = std::make_shared<TransformationStat>(10000 + i, 0, QStringLiteral("s"), exportT0);
        stat->id = shared;
        context().insert(stat);
    }
    ASSERT_TRUE(context().save().has_value());

    std::vector<TransformStatDTO> seen;
    ASSERT_TRUE(StoreExport::forEach<TransformStatDTO>(
        context(), [&seen](const TransformStatDTO& e) -> Expected<void, BackupCodingError> {
            seen.push_back(e);
            return {};
        }));
    ASSERT_EQ(seen.size(), 1206u);
    std::vector<qint64> sharedOrder;
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].id == shared)
            sharedOrder.push_back(seen[i].fixCount);
        if (i > 0) {
            EXPECT_LE(upper(seen[i - 1].id), upper(seen[i].id));
        }
    }
    EXPECT_EQ(sharedOrder, (std::vector<qint64>{500, 10000, 10001, 10002, 10003, 10004, 10005}));

    // The file written a list at a time holds the same document, and nothing read stays behind.
    const QString path = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("stats.json"));
    ASSERT_TRUE(test::await(DataBackup::exportToFile(*m_container, path)));
    EXPECT_EQ(readFile(path), *DataBackup::encode(DataBackup::makePayload(context(), exportT0)));
    EXPECT_EQ(context().registeredCount(), 0u);
    EXPECT_EQ(QDir(AppPaths::appSupportDir())
                  .entryList({QStringLiteral("*.json*"), QStringLiteral(".tirn-export-*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("stats.json")});
}

} // namespace

TEST_F(StoreExportTest, AnExportUnderWayWhenTheRunEndsStopsAndLeavesTheEarlierFile)
{
    // A copy of the whole store does not keep the end of the run waiting: it stops, writes
    // nothing, and the file it would have replaced stays as it was.
    seed();
    const QString path = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("tirn-donnees.json"));
    ASSERT_TRUE(test::await(DataBackup::exportToFile(*m_container, path)));
    const QByteArray earlier = readFile(path);
    ASSERT_FALSE(earlier.isEmpty());
    add(std::make_shared<Note>(QStringLiteral("Après"), QStringLiteral("Après"), false));
    ASSERT_TRUE(context().save().has_value());

    RunEnd::begin();
    const auto result = test::await(DataBackup::exportToFile(*m_container, path));
    ASSERT_FALSE(result) << "an export that goes on through the end of the run";
    EXPECT_TRUE(result.error().localizedDescription().contains(QStringLiteral("fermeture de Tirn")))
        << result.error().localizedDescription().toStdString();
    EXPECT_EQ(readFile(path), earlier);
    EXPECT_EQ(QDir(AppPaths::appSupportDir()).entryList({QStringLiteral(".tirn-export-*")}, QDir::Files | QDir::Hidden),
              QStringList());
}
