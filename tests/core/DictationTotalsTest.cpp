/*
 * Checks that the dictation totals from BackupStats::compute equal those worked out by reading
 * every Transcription object, even while stored word and character counts are missing. kCases
 * describes the rows, insertCases saves them, expectedFrom adds them up one by one and
 * expectTotals compares the two. The fixture opens one store file under a fixed clock, and open()
 * can be called again to load the same file as a new start of the program would. The upgrade test
 * edits the file with raw SQL, reopens it and waits for upgraded() before it looks for gaps.
 */
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/SqliteDatabase.h"
#include "core/BackupStats.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "support/Await.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

// The file name is fixed, so a second open() finds the rows the first one saved. This is the only
// configuration, hence index 0 in upgrading() and database().
std::vector<StoreConfiguration> configurations()
{
    return {StoreConfiguration{QStringLiteral("totals"),
                               QDir(AppPaths::appSupportDir()).filePath("dictation-totals.store"),
                               {&Transcription::recordType(), &APIUsageRecord::recordType(),
                                &MonthlyStatsBucket::recordType(), &DailyUsageBucket::recordType()},
                               {}}};
}

// The dictation figures as the objects themselves give them: every row read, one per `id`.
struct Reference {
    qint64 count = 0, words = 0, characters = 0, aiFixes = 0, thisMonthWords = 0;
    double duration = 0;
};

Reference expectedFrom(ModelContext& context, const QDateTime& now)
{
    const QDate month = now.toLocalTime().date();
    Reference e;
    for (const auto& t : BackupStats::uniqueTranscriptionsByID(context.fetch<Transcription>().value())) {
        ++e.count;
        e.words += t->wordCount();
        e.characters += t->charCount();
        e.aiFixes += t->aiFixCount.value_or(0);
        e.duration += t->duration;
        const QDate day = t->createdAt.toLocalTime().date();
        if (day.year() == month.year() && day.month() == month.month())
            e.thisMonthWords += t->wordCount();
    }
    return e;
}

void expectTotals(const BackupStats& s, const Reference& e)
{
    EXPECT_EQ(s.totalCount, e.count);
    EXPECT_EQ(s.totalWords, e.words);
    EXPECT_EQ(s.totalKeystrokesSaved, e.characters);
    EXPECT_EQ(s.totalAIFixes, e.aiFixes);
    EXPECT_EQ(s.thisMonthWords, e.thisMonthWords);
    // Speed is total words over total minutes, not a mean of each row's speed; without any
    // duration it has to be 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(s.averageWordsPerMinute, e.duration > 0 ? double(e.words) / (e.duration / 60) : 0);
}

struct Case {
    const char* text;
    std::optional<const char*> raw;
    int daysAgo;
    double duration;
    int idGroup; // rows of one group share an `id`; 0: an `id` of its own
    bool purge;
    std::optional<qint64> aiFixes;
};

// The three groups each lose one row. In group 1 the later copy wins with 3 words to 2, so its 7 s
// and 5 fixes count; in group 2 both have 2 words, so the first one's 8 s and 1 fix stay. Rows 0,
// 1 or 3 days old fall in the current month, the older ones do not.
const Case kCases[] = {
    {"un deux trois", std::nullopt, 0, 2.5, 0, false, 1},
    {"", std::nullopt, 0, 1, 0, false, std::nullopt},
    {"   \u2028  ", std::nullopt, 3, 1, 0, false, std::nullopt},
    {"Café crème à l'été", std::nullopt, 1, 4, 0, false, std::nullopt},
    {"👍🏽 merci 👨‍👩‍👧", std::nullopt, 50, 3, 0, false, 2},
    {"texte réécrit par le modèle", "texte dicté", 0, 2, 0, false, 4},
    {"final", "   ", 70, 1.5, 0, false, std::nullopt},
    {"sera purgée avec ses cinq mots", std::nullopt, 400, 6, 0, true, 3},
    // The copy with more words wins, whichever was stored first.
    {"deux mots", std::nullopt, 0, 1, 1, false, std::nullopt},
    {"trois mots ici", std::nullopt, 90, 7, 1, false, 5},
    // Equal words: the first stored stays (told apart by duration and month).
    {"égalité parfaite", std::nullopt, 120, 8, 2, false, 1},
    {"égalité aussi", std::nullopt, 0, 0.5, 2, false, 9},
    {"un purgé l'emporte", std::nullopt, 30, 2, 3, true, std::nullopt},
    {"", std::nullopt, 0, 1, 3, false, std::nullopt},
};

class DictationTotalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Noon in mid-month keeps the local date in May in every time zone, so which rows belong
        // to this month does not depend on the machine.
        m_now = QDateTime(QDate(2026, 5, 14), QTime(12, 0), Qt::UTC);
        Clock::setOverride([now = m_now] { return now; });
        open();
    }
    void TearDown() override
    {
        m_container.reset();
        Clock::clearOverride();
    }

    void open()
    {
        // The old container is let go before the file is opened again, so the fixture does not
        // hold it open twice.
        m_container.reset();
        auto container = ModelContainer::open(configurations());
        ASSERT_TRUE(container.has_value());
        m_container = *container;
    }
    // Asked for at each use, because open() replaces the container and a reference kept from
    // before would belong to the old one.
    ModelContext& context() { return m_container->mainContext(); }
    // What the rows of an earlier version lack is brought in after the open.
    bool upgraded()
    {
        return test::spinUntil([this] { return !m_container->upgrading(0); }, std::chrono::seconds(60));
    }
    SqliteDatabase& db() { return m_container->database(0); }

    void insertCases(int copies = 1)
    {
        for (int copy = 0; copy < copies; ++copy) {
            // Index 0 is a filler so that idGroup 1 to 3 can serve as an index. The ids are new
            // for each copy, so rows of different copies are not merged: 60 copies give 840 rows
            // and 660 distinct dictations.
            std::vector<QUuid> groups{QUuid(), QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
            for (const Case& c : kCases) {
                auto t = std::make_shared<Transcription>();
                t->text = QString::fromUtf8(c.text);
                if (c.raw)
                    t->rawWhisperText = QString::fromUtf8(*c.raw);
                t->createdAt = m_now.addDays(-c.daysAgo);
                t->duration = c.duration;
                t->aiFixCount = c.aiFixes;
                if (c.idGroup > 0)
                    t->id = groups[size_t(c.idGroup)];
                if (c.purge)
                    t->purgeContent(QStringLiteral("test"), QStringLiteral(__FILE__));
                context().insert(t);
            }
        }
        ASSERT_TRUE(context().save().has_value());
    }

    qint64 missingCounts()
    {
        const RecordType& type = Transcription::recordType();
        auto rows = db().query(QStringLiteral("SELECT COUNT(*) FROM Transcription WHERE %1 IS NULL OR %2 IS NULL")
                                   .arg(SqliteDatabase::quoted(type.derivedColumn(QStringLiteral("wordCount"))),
                                        SqliteDatabase::quoted(type.derivedColumn(QStringLiteral("charCount")))));
        // -1 stands for a failed or empty query, so it can't pass for a store without gaps.
        return rows && !rows->empty() ? std::get<qint64>(rows->front().front()) : -1;
    }

    QDateTime m_now;
    std::shared_ptr<ModelContainer> m_container;
};

TEST_F(DictationTotalsTest, StoredCountsGiveTheTotalsOfEveryRowRead)
{
    insertCases();
    const Reference expected = expectedFrom(context(), m_now);
    // 14 cases, less one row for each of the three shared ids, leaves 11.
    EXPECT_EQ(expected.count, 14 - 1 - 1 - 1);
    EXPECT_GT(expected.thisMonthWords, 0);
    expectTotals(BackupStats::compute(context(), m_now), expected);

    // A change rewrites the row's counts with it.
    auto rows = context().fetch<Transcription>().value();
    rows.front()->text = QStringLiteral("beaucoup plus de mots qu'avant ici");
    rows.back()->rawWhisperText = QStringLiteral("désormais quatre mots dictés");
    ASSERT_TRUE(context().save().has_value());
    rows.clear();
    expectTotals(BackupStats::compute(context(), m_now), expectedFrom(context(), m_now));
}

TEST_F(DictationTotalsTest, UnsavedChangesCount)
{
    insertCases();
    auto extra = std::make_shared<Transcription>();
    extra->text = QStringLiteral("pas encore enregistrée");
    extra->duration = 3;
    context().insert(extra);
    auto first = context().fetch<Transcription>().value().front();
    first->text = QStringLiteral("modifiée sans être enregistrée du tout");
    // Taken before the save, with one row added and one changed only in memory; the same figures
    // must come back once the rows are written.
    const BackupStats unsaved = BackupStats::compute(context(), m_now);
    expectTotals(unsaved, expectedFrom(context(), m_now));
    ASSERT_TRUE(context().save().has_value());
    EXPECT_EQ(BackupStats::compute(context(), m_now), unsaved);
}

TEST_F(DictationTotalsTest, OldStoreGainsItsCountsAtOpen)
{
    // More rows than one refill pass takes.
    insertCases(60);
    const BackupStats before = BackupStats::compute(context(), m_now);
    const Reference expected = expectedFrom(context(), m_now);
    expectTotals(before, expected);

    // As a program that kept no counts left the file: no hidden columns, an older version.
    const RecordType& type = Transcription::recordType();
    for (const QString& name : {QStringLiteral("wordCount"), QStringLiteral("charCount")}) {
        const QString column = type.derivedColumn(name);
        // SQLite refuses to drop a column that an index uses, so each index whose definition names
        // the column goes first.
        auto indexes =
            db().query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND instr(sql, ?) > 0"),
                       {SqlValue(column)});
        ASSERT_TRUE(indexes.has_value());
        for (const auto& row : *indexes)
            ASSERT_TRUE(
                db().exec(QStringLiteral("DROP INDEX %1").arg(SqliteDatabase::quoted(std::get<QString>(row.front()))))
                    .has_value());
        ASSERT_TRUE(
            db().exec(QStringLiteral("ALTER TABLE Transcription DROP COLUMN %1").arg(SqliteDatabase::quoted(column)))
                .has_value());
    }
    ASSERT_TRUE(db().setUserVersion(2).has_value());
    open();
    // The totals are right while the rows gain their counts on a worker, and after.
    EXPECT_EQ(BackupStats::compute(context(), m_now), before);
    ASSERT_TRUE(upgraded());
    EXPECT_EQ(missingCounts(), 0);
    // All 840 rows must still be there, duplicates included; merging by id is for the totals only.
    EXPECT_EQ(context().fetchCount<Transcription>().value(), qsizetype(60 * std::size(kCases)));
    EXPECT_EQ(BackupStats::compute(context(), m_now), before);

    // Rows an older program wrote after the open are not left out.
    ASSERT_TRUE(db().exec(QStringLiteral("UPDATE Transcription SET %1 = NULL WHERE pk % 7 = 0")
                              .arg(SqliteDatabase::quoted(type.derivedColumn(QStringLiteral("wordCount")))))
                    .has_value());
    // About one row in seven now has a character count but no word count, and the totals must not
    // skip it or take it as 0 words.
    EXPECT_EQ(BackupStats::compute(context(), m_now), before);
    // The test leaves the version number alone this time, so the gaps have to be found without it
    // being lowered.
    open();
    ASSERT_TRUE(upgraded());
    EXPECT_EQ(missingCounts(), 0);
    EXPECT_EQ(BackupStats::compute(context(), m_now), before);
}

} // namespace
