/*
 * Checks which store files the program opens, what lands in each, and what happens when one cannot
 * be read. Most tests open a container through ModelStore, save records through its main context,
 * then look at the files with separate SQLite connections, so that the result does not rest on the
 * container's own view. The synced and local types live in two files in the cloud shape and in one
 * file in the legacy shape, and a stored flag picks between them. The tests share the application
 * support folder and that flag, so each expectation about a missing file depends on what the
 * folder held before.
 */
#include "model/store/ModelStore.h"

#include "base/AppPaths.h"
#include "base/SettingsSuite.h"
#include "base/SqliteDatabase.h"
#include "model/KeyBackup.h"
#include "model/Note.h"
#include "model/PromptVersion.h"
#include "model/RecordType.h"
#include "model/TransformationStat.h"
#include "model/journal/UserWriteReplay.h"
#include "model/store/DeferredSearchText.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/SqliteChangeJournal.h"
#include "model/store/StoreIdentity.h"
#include "model/store/StoreUpgrade.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// Builds the path in the folder ModelStore itself writes to, so a test can name a file before or
// after the container makes it.
QString storePath(const char* name)
{
    return QDir(AppPaths::appSupportDir()).filePath(QString::fromLatin1(name));
}

// The record tables of a store file (SQLite's own tables and the journal left aside).
QSet<QString> recordTables(const QString& path)
{
    auto db = SqliteDatabase::open(path);
    EXPECT_TRUE(db.has_value());
    if (!db)
        return {};
    // FTS5 virtual tables and their shadow tables are also listed with type 'table', so the type
    // alone cannot tell records from indexes; the names are filtered below.
    auto rows = (*db)->query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    EXPECT_TRUE(rows.has_value());
    QSet<QString> names;
    for (const auto& row : *rows) {
        const QString name = std::get<QString>(row[0]);
        // The search indexes (FTS5 tables and their own tables), the parts of long texts and the
        // store's own bookkeeping hold no records.
        if (!name.startsWith(QLatin1String("sqlite_")) && name != SqliteChangeJournal::tableName()
            && name != DeferredSearchText::tableName() && name != StoreUpgrade::tableName()
            && name != UserWriteReplay::tableName() && name != StoreIdentity::tableName()
            && !name.contains(QLatin1String("_fts")) && !name.endsWith(QLatin1String("_parts")))
            names.insert(name);
    }
    return names;
}

// A set, to compare with recordTables(): order does not matter, but a missing table and an extra
// one both make the comparison fail.
QSet<QString> typeNames(const std::vector<const RecordType*>& types)
{
    QSet<QString> names;
    for (const RecordType* t : types)
        names.insert(t->name());
    return names;
}

qint64 rowCount(const QString& path, const QString& table)
{
    auto db = SqliteDatabase::open(path);
    // A table name cannot be a bound parameter in SQL, so it is quoted and put into the text.
    auto rows = (*db)->query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(SqliteDatabase::quoted(table)));
    return std::get<qint64>(rows->at(0).at(0));
}

// Sets the flag that ModelStore::openChosen() follows; it must be written before the store is
// opened.
void setMigrated(bool migrated)
{
    SettingsSuite::group()->setBoolean(QStringLiteral("murmelbrook.cloudkit.migrated"), migrated);
}

} // namespace

TEST(ModelStoreTest, SchemaListsInTheirOrder)
{
    QStringList synced;
    for (const RecordType* t : ModelStore::syncedModels())
        synced << t->name();
    // Lists are compared, not sets, so moving a type fails here as much as adding or dropping one.
    EXPECT_EQ(synced,
              (QStringList{"TranscriptionMode", "Note", "PromptPreset", "Transcription", "DictionaryEntry",
                           "LearningSuggestion", "APIUsageRecord", "DeletionTombstone", "TransformationStat",
                           "MonthlyStatsBucket", "DailyUsageBucket"}));
    QStringList local;
    for (const RecordType* t : ModelStore::localModels())
        local << t->name();
    EXPECT_EQ(local, (QStringList{"PromptVersion", "KeyBackup"}));
    // 11 synced and 2 local types: a type added to either list has to change this count too.
    EXPECT_EQ(ModelStore::allModels().size(), 13u);
    EXPECT_EQ(ModelStore::schemaVersion(), QStringLiteral("1.0.0"));
}

TEST(ModelStoreTest, CloudContainerCreatesBothFilesEachWithItsOwnTables)
{
    // Starts from no folder at all, so the files found below were made by this container.
    QDir(AppPaths::appSupportDir()).removeRecursively();
    auto container = ModelStore::makeCloudContainer();
    ASSERT_TRUE(container.has_value()) << container.error().localizedDescription().toStdString();
    const QString cloud = storePath("tirn-cloudkit.store"), local = storePath("tirn-local.store");
    EXPECT_TRUE(QFileInfo(cloud).isFile());
    EXPECT_TRUE(QFileInfo(local).isFile());
    EXPECT_FALSE(QFileInfo(storePath("default.store")).exists());

    // One context and one save serve both files: the record's type decides where its row goes,
    // with two rows for the local file and one for the synced file.
    ModelContext& context = (*container)->mainContext();
    context.insert(std::make_shared<KeyBackup>(QByteArray(32, 's'), QByteArray(32, 'v'), QByteArray("sealed")));
    context.insert(std::make_shared<PromptVersion>(QUuid::createUuid(), QStringLiteral("n"), QStringLiteral("p"),
                                                   PromptVersion::Origin::edit));
    context.insert(std::make_shared<Note>(QStringLiteral("t"), QStringLiteral("c"), false));
    ASSERT_TRUE(context.save().has_value());

    EXPECT_EQ(recordTables(local), typeNames(ModelStore::localModels()));
    EXPECT_EQ(recordTables(cloud), typeNames(ModelStore::syncedModels()));
    EXPECT_EQ(rowCount(local, QStringLiteral("KeyBackup")), 1);
    EXPECT_EQ(rowCount(local, QStringLiteral("PromptVersion")), 1);
    EXPECT_EQ(rowCount(cloud, QStringLiteral("Note")), 1);

    // Only the synced file journals its saves; nothing of the key backup reaches it.
    auto cloudDb = SqliteDatabase::open(cloud);
    auto entries = SqliteChangeJournal::entries(**cloudDb);
    ASSERT_TRUE(entries.has_value());
    // Three records were saved but one entry is expected, the Note's; an entry for either local
    // type would make it two or more.
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->at(0).recordType, QStringLiteral("Note"));
    EXPECT_EQ(entries->at(0).kind, StoreChangeSet::Change::Kind::inserted);
    // Folded into the main file, the synced store holds no byte of the sealed keys.
    ASSERT_TRUE((*cloudDb)->checkpoint().has_value());
    for (const QString& file : ModelContainer::storeFiles(cloud)) {
        QFile raw(file);
        // A file of the list that does not open, such as a log that is not there, is passed over.
        if (raw.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(raw.readAll().contains("sealed")) << file.toStdString();
        }
    }
    // The counterpart of the search above: were the bytes stored in another form, the synced file
    // would pass without proving anything. The checkpoint comes first because the row may still be
    // in the log, and only the main file is read here.
    auto localDb = SqliteDatabase::open(local);
    ASSERT_TRUE((*localDb)->checkpoint().has_value());
    QFile localFile(local);
    ASSERT_TRUE(localFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(localFile.readAll().contains("sealed")) << "the same search finds it where it belongs";
}

TEST(ModelStoreTest, TwoContainersOverTheSameFilesSeeEachOthersSaves)
{
    auto first = ModelStore::makeCloudContainer();
    auto second = ModelStore::makeCloudContainer();
    ASSERT_TRUE(first && second);
    // Two separate containers, so what one sees of the other's save has to come through the files.
    EXPECT_NE(first->get(), second->get());

    const QDateTime at(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    auto stat = std::make_shared<TransformationStat>(1, 2, QStringLiteral("phone"), at);
    (*first)->mainContext().insert(stat);
    ASSERT_TRUE((*first)->mainContext().save().has_value());
    auto seen = (*second)->mainContext().fetch<TransformationStat>();
    ASSERT_TRUE(seen.has_value());
    ASSERT_EQ(seen->size(), 1u);
    // The ids are compared, not the pointers, as each container builds its own object for the row.
    EXPECT_EQ(seen->at(0)->id, stat->id);

    (*second)->mainContext().insert(std::make_shared<KeyBackup>(QByteArray("s"), QByteArray("v"), QByteArray("p")));
    // The other way round and in the other file: the stat is a synced type, the key backup a local
    // one.
    ASSERT_TRUE((*second)->mainContext().save().has_value());
    auto backups = (*first)->mainContext().fetch<KeyBackup>();
    ASSERT_TRUE(backups.has_value());
    EXPECT_EQ(backups->size(), 1u);
}

TEST(ModelStoreTest, LegacyContainerHoldsEveryTypeInOneFile)
{
    auto container = ModelStore::makeLegacyContainer();
    ASSERT_TRUE(container.has_value());
    // The same types the cloud shape splits over two files, here all in default.store.
    EXPECT_EQ(recordTables(storePath("default.store")), typeNames(ModelStore::allModels()));
    EXPECT_FALSE(QFileInfo::exists(storePath("tirn-cloudkit.store")));
    (*container)->mainContext().insert(std::make_shared<KeyBackup>());
    ASSERT_TRUE((*container)->mainContext().save().has_value());
    EXPECT_EQ(rowCount(storePath("default.store"), QStringLiteral("KeyBackup")), 1);
}

TEST(ModelStoreTest, LegacyStoreExistsTreatsTheLogAsPartOfTheStore)
{
    // No container is opened in this test, so the folder has to be made before files can be
    // written by hand.
    AppPaths::ensureDir(AppPaths::appSupportDir());
    const QString path = ModelStore::legacyStorePath();
    // WriteOnly truncates, so a second write to the same path replaces the first. A failed ASSERT
    // leaves only the lambda, not the test.
    const auto write = [](const QString& p, const QByteArray& bytes) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    EXPECT_FALSE(ModelStore::legacyStoreExists());
    write(path + QStringLiteral("-shm"), QByteArray(32768, '\0'));
    EXPECT_FALSE(ModelStore::legacyStoreExists()) << "a shared-memory index holds no data";
    write(path + QStringLiteral("-wal"), QByteArray());
    EXPECT_FALSE(ModelStore::legacyStoreExists()) << "an empty log holds no data";
    write(path + QStringLiteral("-wal"), QByteArray(4096, 'x'));
    EXPECT_TRUE(ModelStore::legacyStoreExists()) << "committed pages may live in the log only";
    // With both side files gone, the main file alone has to give the answer. Its 8 bytes are no
    // SQLite database: being there with content is enough.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    write(path, QByteArray("anything"));
    EXPECT_TRUE(ModelStore::legacyStoreExists());
    EXPECT_EQ(ModelStore::legacyStoreFiles().mid(0, 3),
              (QStringList{path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}));
}

TEST(ModelStoreTest, TheRunsStoreFollowsTheMigrationFlag)
{
    setMigrated(true);
    // Starts at the opposite of the expected value, so the true below can only come from
    // openChosen(); the second call then has to turn it back to false.
    bool migrated = false;
    auto cloud = ModelStore::openChosen(&migrated);
    ASSERT_TRUE(cloud.has_value());
    EXPECT_TRUE(migrated);
    EXPECT_TRUE(QFileInfo::exists(storePath("tirn-cloudkit.store")));
    EXPECT_FALSE(QFileInfo::exists(storePath("default.store")));

    setMigrated(false);
    auto legacy = ModelStore::openChosen(&migrated);
    ASSERT_TRUE(legacy.has_value());
    EXPECT_FALSE(migrated);
    EXPECT_TRUE(QFileInfo::exists(storePath("default.store")));
}

// The parameter is the migration flag: true damages the cloud store, false the legacy one.
class ModelStoreDamageTest : public ::testing::TestWithParam<bool> {};

TEST_P(ModelStoreDamageTest, AnUnreadableStoreStopsTheProgramAndIsLeftAsItWas)
{
    const bool migrated = GetParam();
    setMigrated(migrated);
    QDir(AppPaths::appSupportDir()).removeRecursively();
    AppPaths::ensureDir(AppPaths::appSupportDir());
    const QString damaged = storePath(migrated ? "tirn-cloudkit.store" : "default.store");
    QByteArray bytes(8192, '\0');
    // A fixed seed gives the same 8192 bytes at each run, so a failure can be repeated.
    QRandomGenerator gen(42);
    for (char& b : bytes)
        b = char(gen.generate() & 0xFF);
    {
        // The inner scope closes the file, which flushes the bytes to disk before the store tries
        // to open it.
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    auto opened = ModelStore::openChosen();
    ASSERT_FALSE(opened.has_value());
    const QString message = ModelStore::fatalMessage(opened.error());
    const QString said = QStringLiteral("Tirn ne peut pas ouvrir ses données : ");
    EXPECT_TRUE(message.startsWith(said)) << qPrintable(message);
    // The prefix alone is not enough: a reason must follow it.
    EXPECT_GT(message.size(), said.size());
    // The user's words: no name of a class, nor of another computer's system.
    EXPECT_FALSE(message.contains(QStringLiteral("ModelContainer")) || message.contains(QStringLiteral("Mac")));

    GTEST_FLAG_SET(death_test_style, "fast");
    // The fast style forks at this point, so the child finds the damaged file already in place.
    // The pattern has .+ where the accented letters stand, which take more than one byte in UTF-8.
    EXPECT_DEATH(ModelStore::shared(), "Tirn ne peut pas ouvrir ses donn.+ : .+");

    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared after both attempts, openChosen() here and shared() in the child, so neither may
    // repair, empty or replace the file.
    EXPECT_EQ(f.readAll(), bytes);
    // Nothing stood in for it: the other shape was not opened either.
    EXPECT_FALSE(QFileInfo::exists(storePath(migrated ? "default.store" : "tirn-cloudkit.store")));
}

INSTANTIATE_TEST_SUITE_P(BothShapes, ModelStoreDamageTest, ::testing::Bool());

} // namespace tirn
