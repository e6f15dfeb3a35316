// The next launch after a move: what the older store gained meanwhile is merged into the
// synced store, and the older store's files go only when nothing of it can be lost.
#include "backup/CloudMigratorDrain.h"

#include "MigrationStores.h"
#include "backup/CloudMigratorSafetyBackup.h"
#include "core/SharedDefaults.h"
#include "support/Await.h"

#include <QDir>
#include <QFile>

using namespace tirn;
using namespace tirn::test;

namespace {

// Sets up the state a launch finds after the move: flags in SharedDefaults, a safety backup or
// none, and an older store whose container is closed before the drain. The outcome is read from
// the drained flag, the files left on disk and the migration log lines.
class LegacyDrainTest : public MigrationStores {
protected:
    // A flag that was never written counts as not drained.
    static bool drained() { return SharedDefaults::boolean(SharedDefaultsKey::cloudKitLegacyDrained).value_or(false); }
    static QStringList legacyFilesOnDisk()
    {
        QStringList present;
        for (const QString& path : ModelStore::legacyStoreFiles())
            if (QFileInfo::exists(path))
                present << QFileInfo(path).fileName();
        return present;
    }
    // A failed ASSERT here leaves only this helper; the calling test is marked failed but goes on.
    void backUp() { ASSERT_TRUE(await(CloudMigrator::makeSafetyBackup(legacy())).has_value()); }
    std::shared_ptr<Note> noteIn(ModelContext& context, const QString& title)
    {
        auto note = add(context, std::make_shared<Note>(title, QStringLiteral("texte"), false));
        save(context);
        return note;
    }
    // The run after the move: the older store is not open.
    void drain()
    {
        // After this, legacy() has no container behind it, so anything the test wants in the older
        // store must be saved before drain() is called.
        legacyContainer.reset();
        await(CloudMigrator::drainLegacyStore(cloud()));
    }
};

TEST_F(LegacyDrainTest, ANoteWrittenAfterTheMoveReachesTheNewStoreAndTheOldFilesGo)
{
    noteIn(legacy(), QStringLiteral("Avant le déménagement"));
    backUp();
    noteIn(cloud(), QStringLiteral("Déjà là"));
    // Written after the backup, so this note exists only in the older store: deleting the files
    // without merging it first would lose it.
    const auto late = noteIn(legacy(), QStringLiteral("Écrite après le déménagement"));
    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitMigrated);

    drain();
    EXPECT_TRUE(drained());
    const auto titles = cloud().fetchOrNone<Note>();
    // Two notes from the older store and one that was already in the synced store.
    EXPECT_EQ(titles.size(), 3u);
    EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [&late](const auto& n) { return n->id == late->id; }));
    EXPECT_TRUE(legacyFilesOnDisk().isEmpty()) << legacyFilesOnDisk().join(QLatin1Char(',')).toStdString();
    const QStringList lines = migrationLines();
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    // The 2 counts what the older store held, the early note as well as the late one.
    EXPECT_EQ(lines[0], QStringLiteral("MIGRATION drainage final du store hérité terminé (2 éléments re-fusionnés)"));
    // The freed size depends on the files, so only the text around it is compared.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("MIGRATION ancienne base supprimée (")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" libérés)")));
}

TEST_F(LegacyDrainTest, TheOldFilesStayWithoutABackupOrWithAnEmptyNewStore)
{
    struct Row {
        const char* name;
        bool backup;
        bool strayFileOnly;
        bool legacyNote;
        QString line;
    };
    // Each row lacks one condition for deleting the files. The last has a backup but no note on
    // either side, so the merge brings nothing and the synced store stays empty.
    const Row rows[] = {
        {"no backup", false, false, true,
         QStringLiteral("MIGRATION ancienne base CONSERVÉE : aucune sauvegarde de sécurité trouvée")},
        {"only a file of another name", false, true, true,
         QStringLiteral("MIGRATION ancienne base CONSERVÉE : aucune sauvegarde de sécurité trouvée")},
        {"empty new store", true, false, false,
         QStringLiteral("MIGRATION ancienne base CONSERVÉE : le store CloudKit est vide")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.legacyNote)
            noteIn(legacy(), QStringLiteral("À garder"));
        if (row.backup)
            backUp();
        // The folder exists and holds a file, but not one named like a backup: neither the folder
        // nor a stray file counts as one.
        if (row.strayFileOnly) {
            const QString folder = CloudMigrator::safetyBackupFolder(ModelStore::storeDirectory().value());
            QDir().mkpath(folder);
            QFile stray(QDir(folder).filePath(QStringLiteral("notes.json")));
            ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
            stray.write("{}");
        }
        SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitMigrated);
        drain();
        // Keeping the files is not a failure of the drain: the merge is done and the flag is set,
        // so the next launch does not start it again.
        EXPECT_TRUE(drained());
        EXPECT_TRUE(legacyFilesOnDisk().contains(QStringLiteral("default.store")));
        // Only the last line is compared, because others can come before it; value() gives an
        // empty string instead of failing when there are none.
        EXPECT_EQ(migrationLines().value(migrationLines().size() - 1), row.line);
        // The next row starts from a clean pair of stores.
        SharedDefaults::setBoolean(std::nullopt, SharedDefaultsKey::cloudKitLegacyDrained);
        QDir(CloudMigrator::safetyBackupFolder(ModelStore::storeDirectory().value())).removeRecursively();
        for (const QString& path : ModelStore::legacyStoreFiles())
            QFile::remove(path);
        legacyContainer = ModelStore::makeLegacyContainer().value();
        // The notes merged by this row must go too, or the last row would not find an empty store.
        for (const auto& note : cloud().fetchOrNone<Note>())
            cloud().remove(note);
        save(cloud());
    }
}

TEST_F(LegacyDrainTest, RecordsMissingFromTheNewStoreKeepTheOldFiles)
{
    noteIn(cloud(), QStringLiteral("Déjà là"));
    backUp();
    legacyContainer.reset();
    // Calls the deletion step directly with 2 records reported missing. The backup and the note in
    // the synced store meet the other conditions, so the missing records are the only reason left
    // to keep the files.
    await(CloudMigrator::deleteLegacyStoreIfSafe(cloud(), 2));
    EXPECT_EQ(migrationLines(),
              QStringList{QStringLiteral(
                  "MIGRATION ancienne base CONSERVÉE : 2 élément(s) manquant(s) dans le store CloudKit")});
    EXPECT_TRUE(legacyFilesOnDisk().contains(QStringLiteral("default.store")));
}

TEST_F(LegacyDrainTest, AnUnreadableOldStoreFailsTheDrainAndKeepsEveryFile)
{
    noteIn(cloud(), QStringLiteral("Déjà là"));
    backUp();
    legacyContainer.reset();
    for (const QString& path : ModelStore::legacyStoreFiles())
        QFile::remove(path);
    QFile corrupt(ModelStore::legacyStorePath());
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    // SQLite's header text ends with a zero byte as its sixteenth. Here the 15 characters are
    // followed directly by 0x5A, so the file resembles a database but cannot be opened as one.
    const QByteArray garbage = QByteArray("SQLite format 3") + QByteArray(4096, '\x5a');
    corrupt.write(garbage);
    corrupt.close();
    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitMigrated);

    drain();
    // The flag stays unset, which is what lets the next launch try again.
    EXPECT_FALSE(drained());
    const QStringList lines = migrationLines();
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(
        lines[0].startsWith(QStringLiteral("MIGRATION drainage final échoué (retentera au prochain lancement) : ")));
    QFile kept(ModelStore::legacyStorePath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The file is compared byte for byte, all 4111 of them: a failed drain must not repair,
    // truncate or replace it.
    EXPECT_EQ(kept.readAll(), garbage);
}

TEST_F(LegacyDrainTest, NothingHappensBeforeTheMoveOrAfterTheDrainAndNoOldStoreIsQuietlyDone)
{
    noteIn(legacy(), QStringLiteral("Reste"));
    // The migrated flag is not set yet, so this drain must do nothing, not even mark itself done.
    drain();
    EXPECT_FALSE(drained());
    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitMigrated);
    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitLegacyDrained);
    await(CloudMigrator::drainLegacyStore(cloud()));
    EXPECT_TRUE(migrationLines().isEmpty());
    // The note is still only in the older store, so neither of the two calls merged anything.
    EXPECT_TRUE(cloud().fetchOrNone<Note>().empty());

    SharedDefaults::setBoolean(std::nullopt, SharedDefaultsKey::cloudKitLegacyDrained);
    legacyContainer.reset();
    for (const QString& path : ModelStore::legacyStoreFiles()) {
        // An entry of the list may be a directory or a plain file: the first call removes the one,
        // the second the other, and the call that does not apply has no effect.
        QDir(path).removeRecursively();
        QFile::remove(path);
    }
    await(CloudMigrator::drainLegacyStore(cloud()));
    // With no older store on disk there is nothing to merge or delete, so the drain is marked done
    // without a log line.
    EXPECT_TRUE(drained());
    EXPECT_TRUE(migrationLines().isEmpty());
}

} // namespace
