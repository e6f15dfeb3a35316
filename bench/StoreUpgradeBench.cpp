// A store written by an earlier version, 100,000 dictations without their search copies,
// trigram index or derived values: how long the store takes to open (the window waits for
// it), then, while the rows are brought in, the longest the main thread stands still as a
// dictation is saved every 100 ms and a word is typed into the history's search key by key, how
// long each key waits for the history's list to show its answer (read as the program reads it, on
// the store's read threads), and whether the search finds the seeded rows that hold a word no
// other row holds, meanwhile and once every row is indexed. (bench_startup times the whole
// program's start on such a store.)
#include "base/SqliteDatabase.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/EarlierVersionStore.h"
#include "support/EventLoopStallProbe.h"
#include "support/SampleDictations.h"
#include "ui/history/HistoryListModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <set>

#include <gtest/gtest.h>

namespace tirn {

namespace {

constexpr int dictationCount = 100000;

// A word of no sample sentence, added to a few seeded rows (after the index was taken out,
// so only the upgrade can index it): the dictations saved meanwhile never hold it.
const QString seededWord = QStringLiteral("Xylophone");

// Adds the word to an early, a middle and a late seeded row with a text; their ids.
std::set<QUuid> markSeededRows(const QString& storeFile)
{
    std::set<QUuid> ids;
    auto db = SqliteDatabase::open(storeFile);
    if (!db) {
        ADD_FAILURE() << db.error().message.toStdString();
        return ids;
    }
    for (const qint64 from : {10, dictationCount / 2, dictationCount - 100}) {
        auto row = (*db)->query(
            QStringLiteral("SELECT pk, id FROM Transcription WHERE text <> '' AND pk >= ? ORDER BY pk LIMIT 1"),
            {from});
        if (!row || row->empty() || row->front().size() < 2) {
            ADD_FAILURE() << "no seeded row from " << from << (row ? "" : row.error().message.toStdString());
            return {};
        }
        auto marked = (*db)->execute(QStringLiteral("UPDATE Transcription SET text = text || ' ' || ? WHERE pk = ?"),
                                     {seededWord, row->front()[0]});
        if (!marked) {
            ADD_FAILURE() << marked.error().message.toStdString();
            return {};
        }
        if (const auto* id = std::get_if<QString>(&row->front()[1]))
            ids.insert(QUuid::fromString(*id));
    }
    return ids;
}

// The ids of the rows the history's list shows.
std::set<QUuid> shown(const HistoryListModel& list)
{
    std::set<QUuid> ids;
    for (int row = 0; row < list.rowCount(); ++row)
        ids.insert(list.idAt(row));
    return ids;
}

// The user typing the seeded word into the history's search key by key, a key every
// `keyInterval`, as the history's list asks the store for each key (on the store's read threads,
// the key typed next dropping the answer still to come). Each key's wait: from the key to the
// list showing its answer, or the first part of it while the list says it still searches; and
// from the key to the whole answer. A key whose answer had not come when the next key was typed
// waited at least until then.
class SearchTypist {
public:
    static constexpr std::chrono::milliseconds keyInterval{150};

    explicit SearchTypist(HistoryListModel& list) : m_list(list)
    {
        QObject::connect(&m_list, &HistoryListModel::loaded, [this] {
            const double waited = double(m_sinceKey.nsecsElapsed()) / 1e6;
            if (m_waiting) {
                m_keyMs.add(waited);
                m_waiting = false;
            }
            if (m_waitingWhole && !m_list.isLoading()) {
                m_wholeMs.add(waited);
                m_waitingWhole = false;
                if (m_typed == seededWord.size())
                    m_foundTheSeededRows.push_back(shown(m_list));
            }
        });
        m_keys.setInterval(keyInterval);
        QObject::connect(&m_keys, &QTimer::timeout, [this] { typeNextKey(); });
    }

    // Types the word again from its first key.
    void typeWord()
    {
        m_typed = 0;
        typeNextKey();
        m_keys.start();
    }
    bool typing() const { return m_keys.isActive() || m_waitingWhole; }

    const bench::Samples& keyWaits() const { return m_keyMs; }
    const bench::Samples& wholeAnswerWaits() const { return m_wholeMs; }
    int keysOverTaken() const { return m_overtaken; }
    // What the list showed once the whole word was typed and its whole answer came, each time.
    const std::vector<std::set<QUuid>>& answersToTheWord() const { return m_foundTheSeededRows; }

private:
    void typeNextKey()
    {
        const double waited = double(m_sinceKey.nsecsElapsed()) / 1e6;
        if (m_waiting) {
            m_keyMs.add(waited);
            ++m_overtaken;
        }
        if (m_waitingWhole)
            m_wholeMs.add(waited);
        if (m_typed == seededWord.size()) {
            m_keys.stop();
            m_waiting = false;
            m_waitingWhole = false;
            return;
        }
        ++m_typed;
        m_waiting = true;
        m_waitingWhole = true;
        m_sinceKey.start();
        m_list.setFilter(seededWord.left(m_typed), std::nullopt);
        if (m_typed == seededWord.size())
            m_keys.stop();
    }

    HistoryListModel& m_list;
    QTimer m_keys;
    QElapsedTimer m_sinceKey;
    qsizetype m_typed = 0;
    bool m_waiting = false;
    bool m_waitingWhole = false;
    int m_overtaken = 0;
    bench::Samples m_keyMs;
    bench::Samples m_wholeMs;
    std::vector<std::set<QUuid>> m_foundTheSeededRows;
};

} // namespace

TEST(StoreUpgradeBench, AHundredThousandDictationsWithoutTheirSearchIndex)
{
    WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
    std::vector<StoreConfiguration> files;
    QString store;
    {
        auto container = ModelStore::makeCloudContainer().value();
        ASSERT_TRUE(bench::insertSampleDictations(container->mainContext(), dictationCount));
        files = container->configurations();
        store = test::dictationStoreFile(*container);
    }
    const auto removed = test::removeSearchIndex(store);
    ASSERT_TRUE(removed.has_value()) << removed.error().toStdString();
    const std::set<QUuid> seeded = markSeededRows(store);
    ASSERT_EQ(seeded.size(), 3u);

    QElapsedTimer timer;
    timer.start();
    auto container = ModelStore::makeCloudContainer().value();
    // The user's saves take the program's road: through the journal beside the store.
    container->keepUserWrites();
    const double opening = double(timer.elapsed());
    ModelContext& context = container->mainContext();

    // A dictation saved every 100 ms, and the seeded word typed into the history's search again
    // every two seconds, while the rows come in. TIRN_BENCH_UPGRADE_SAVES=0 leaves the saves out,
    // to time the searches alone.
    const bool saving = qEnvironmentVariable("TIRN_BENCH_UPGRADE_SAVES") != QStringLiteral("0");
    HistoryListModel list(&context);
    SearchTypist typist(list);
    int ticks = 0;
    int saves = 0;
    QTimer user;
    user.setInterval(100);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (saving) {
            context.insert(bench::sampleDictation(dictationCount + saves, QDateTime::currentDateTimeUtc()));
            (void)context.save();
            ++saves;
        }
        if (ticks++ % 20 == 0 && !typist.typing())
            typist.typeWord();
    });
    bench::EventLoopStallProbe probe;
    probe.start();
    user.start();
    const bool upgraded = test::spinUntil([&] { return !container->upgrading(0); }, std::chrono::minutes(5));
    user.stop();
    (void)test::spinUntil([&] { return !typist.typing(); }, std::chrono::seconds(30));
    const double stall = probe.stop();
    const double upgrading = double(timer.elapsed()) - opening;

    list.setFilter(seededWord, std::nullopt);
    (void)test::spinUntil([&] { return !list.isLoading(); }, std::chrono::seconds(30));
    const std::set<QUuid> foundOnceIndexed = shown(list);
    FetchDescriptor<Transcription> everyDictation;
    const qsizetype total = context.fetchCount(everyDictation).value_or(-1);
    container.reset();
    for (const auto& config : files) {
        for (const QString& file : ModelContainer::storeFiles(config.filePath))
            QFile::remove(file);
    }
    ASSERT_TRUE(upgraded);
    EXPECT_EQ(total, dictationCount + saves);
    EXPECT_EQ(foundOnceIndexed, seeded) << "the search finds the seeded rows, and only those, once they are indexed";
    EXPECT_FALSE(typist.answersToTheWord().empty());
    for (const std::set<QUuid>& answer : typist.answersToTheWord())
        EXPECT_EQ(answer, seeded) << "every search made during the upgrade finds them";
    bench::note(QStringLiteral("storeUpgrade.100000.open"), opening, QStringLiteral("ms"));
    bench::note(QStringLiteral("storeUpgrade.100000.afterOpen"), upgrading, QStringLiteral("ms"));
    bench::note(QStringLiteral("storeUpgrade.100000.savesMeanwhile"), saves, QStringLiteral("saves"));
    bench::report(QStringLiteral("storeUpgrade.100000.searchKeyToListMeanwhile"), typist.keyWaits());
    bench::report(QStringLiteral("storeUpgrade.100000.searchKeyToWholeAnswerMeanwhile"), typist.wholeAnswerWaits());
    bench::note(QStringLiteral("storeUpgrade.100000.keysOvertakenByTheNext"), typist.keysOverTaken(),
                QStringLiteral("keys"));
    bench::noteStall(QStringLiteral("storeUpgrade.100000.longestStallAfterOpen"), stall);
    EXPECT_LT(opening, 2000.0);
    EXPECT_LT(typist.keyWaits().max(), 100.0) << "each key's answer is on the list within 100 ms";
}

} // namespace tirn
