// The safety backup taken before the move: a complete exchange document that an import reads
// back, the two newest kept beside whatever else the folder holds, and a failed write that
// leaves the earlier ones alone.
#include "backup/CloudMigratorSafetyBackup.h"

#include "MigrationStores.h"
#include "backup/DataBackup.h"
#include "base/AppPaths.h"
#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tirn;
using namespace tirn::test;

namespace {

// Takes safety backups of the legacy store at chosen moments and checks what lands in the backup
// folder. A backup's name holds the seconds since the epoch, so backupAt() overrides the clock and
// a test picks name and age through the time it passes; this start time gives
// pre-cloudkit-1741176000.json. safetyBackups() then lists what counts as a backup, oldest first.
// Tests that expect a failure call makeSafetyBackup() themselves, because backupAt() expects
// success.
const QDateTime safetyT0(QDate(2025, 3, 5), QTime(12, 0, 0), Qt::UTC);

class SafetyBackupTest : public MigrationStores {
protected:
    QString folder() const { return CloudMigrator::safetyBackupFolder(ModelStore::storeDirectory().value()); }

    // The clock override stays in force after the return. A failed backup is recorded as a test
    // failure and gives an empty path, and the calling test goes on.
    QString backupAt(const QDateTime& when)
    {
        Clock::setOverride([when] { return when; });
        auto made = await(CloudMigrator::makeSafetyBackup(legacy()));
        EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().localizedDescription().toStdString());
        return made ? *made : QString();
    }

    // The mask drops the file type bits. If stat fails, the zeroed struct gives 0, which matches
    // neither expected mode.
    static unsigned modeOf(const QString& path)
    {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 0777;
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // QDir leaves hidden files out unless asked, and one of the foreign entries below begins with
    // a dot.
    QStringList entries() const
    {
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(SafetyBackupTest, OneDocumentThatTheImportReadsBackWhole)
{
    const auto ids = seedEveryKind();
    const QString path = backupAt(safetyT0);

    EXPECT_TRUE(QRegularExpression(QStringLiteral("/pre-cloudkit-[0-9]{10}\\.json$")).match(path).hasMatch())
        << path.toStdString();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("pre-cloudkit-%1.json").arg(safetyT0.toSecsSinceEpoch()));
    // The document holds the user's records in plain form, so the file and its folder are closed
    // to other accounts.
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_TRUE(QFileInfo::exists(folder() + QStringLiteral("/CACHEDIR.TAG")));
    // The exact list also shows that no partial file stays behind once the write is done.
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("CACHEDIR.TAG"), QFileInfo(path).fileName()}));
    EXPECT_TRUE(CloudMigrator::safetyBackupExists());

    // Read back into an empty store, as the settings window's import would.
    auto imported = await(DataBackup::importFile(path, cloud()));
    ASSERT_TRUE(imported.has_value());
    for (const RecordType* type : ModelStore::syncedModels()) {
        // A tombstone is compared by its recordID column, the other kinds by id.
        const QString column =
            type == &DeletionTombstone::recordType() ? QStringLiteral("recordID") : QStringLiteral("id");
        QSet<QUuid> stored;
        // Plain SQL on a separate connection shows what the import wrote to the file, not objects
        // still held by the context.
        auto db = SqliteDatabase::open(cloudContainer->configurations().front().filePath).value();
        const auto rows = db->query(QStringLiteral("SELECT \"%1\" FROM \"%2\"").arg(column, type->name()));
        ASSERT_TRUE(rows.has_value());
        for (const auto& row : *rows)
            stored.insert(QUuid::fromString(std::get<QString>(row.front())));
        // Comparing whole sets catches an extra id as well as a missing one. A kind that was not
        // seeded gives an empty set and must have no rows.
        EXPECT_EQ(stored, ids.value(type->name())) << type->name().toStdString();
    }
}

// Having nothing to save is no error: the document has zero items, can be decoded and counts as a
// backup.
TEST_F(SafetyBackupTest, AnEmptyStoreStillGivesADocument)
{
    const QString path = backupAt(safetyT0);
    auto decoded = DataBackup::decode(readFile(path));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->app, QStringLiteral("Tirn"));
    EXPECT_EQ(DataBackup::itemCount(*decoded), 0);
    EXPECT_TRUE(CloudMigrator::safetyBackupExists());
}

TEST_F(SafetyBackupTest, KeepsTheTwoNewestAndLeavesEveryOtherEntryAlone)
{
    ASSERT_TRUE(AppPaths::ensureDir(folder(), true));
    // Entries that are not backups of ours, whatever they look like: none is pruned, none counts.
    const QStringList foreign = {QStringLiteral("notes.txt"),          QStringLiteral(".hidden"),
                                 QStringLiteral("zzz.json"),           QStringLiteral("pre-cloudkit-0999999999.json"),
                                 QStringLiteral("pre-cloudkit-.json"), QStringLiteral("pre-cloudkit-1.json.partial")};
    for (const QString& name : foreign)
        writeFile(folder() + QLatin1Char('/') + name, "{}");
    // An empty file with our name is a failed write, not a backup.
    writeFile(folder() + QStringLiteral("/pre-cloudkit-5.json"), QByteArray());
    // Older than every backup below: nine digits, so its name sorts after theirs.
    writeFile(folder() + QStringLiteral("/pre-cloudkit-999999999.json"), "{}");

    const QString first = backupAt(safetyT0);
    const QString second = backupAt(safetyT0.addSecs(60));
    const QString third = backupAt(safetyT0.addDays(1));

    EXPECT_FALSE(QFileInfo::exists(first));
    // Age goes by the number, not by the text. As text, 999999999 sorts after 1741176000 and would
    // pass for the newest; as a number it is the oldest, and it is gone from the folder.
    EXPECT_EQ(CloudMigrator::safetyBackups(folder()), (QStringList{second, third}));
    QStringList expected = foreign;
    // The empty pre-cloudkit-5.json takes none of the two places, and it is not deleted either.
    expected << QStringLiteral("CACHEDIR.TAG") << QStringLiteral("pre-cloudkit-5.json") << QFileInfo(second).fileName()
             << QFileInfo(third).fileName();
    QStringList present = entries();
    expected.sort();
    present.sort();
    EXPECT_EQ(present, expected);
}

// The name has whole seconds, so 400 ms later it is still 1741176000 and the later backup takes
// the place of the earlier one.
TEST_F(SafetyBackupTest, TwoBackupsInOneSecondShareOneName)
{
    const QString first = backupAt(safetyT0);
    const QString again = backupAt(safetyT0.addMSecs(400));
    EXPECT_EQ(first, again);
    EXPECT_EQ(CloudMigrator::safetyBackups(folder()), QStringList{first});
}

TEST_F(SafetyBackupTest, AFailedWriteLeavesTheEarlierBackups)
{
    seedEveryKind();
    const QString first = backupAt(safetyT0);
    const QString second = backupAt(safetyT0.addSecs(60));
    const QByteArray firstBytes = readFile(first);
    const QByteArray secondBytes = readFile(second);

    // Without write permission on the folder no new file can be created in it, while the existing
    // ones stay readable.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0500), 0);
    // Root writes into any folder: a file size limit stands in for the refusal there.
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    if (::geteuid() == 0) {
        // Going over the size limit raises SIGXFSZ, which would end the process by default. Once
        // it is ignored, the write returns an error that the backup can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        // Lowers just the soft limit, which may be raised again afterwards. The seeded document
        // does not fit into 64 bytes.
        small.rlim_cur = 64;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    Clock::setOverride([] { return safetyT0.addDays(2); });
    auto made = await(CloudMigrator::makeSafetyBackup(legacy()));
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::chmod(QFile::encodeName(folder()).constData(), 0700);

    EXPECT_FALSE(made.has_value());
    // Pruning must wait until the new file is complete; had it come first, the older of these two
    // would be gone.
    EXPECT_EQ(CloudMigrator::safetyBackups(folder()), (QStringList{first, second}));
    EXPECT_EQ(readFile(first), firstBytes);
    EXPECT_EQ(readFile(second), secondBytes);
    EXPECT_FALSE(QFileInfo::exists(
        folder() + QStringLiteral("/pre-cloudkit-%1.json").arg(safetyT0.addDays(2).toSecsSinceEpoch())));
}

// A backup that silently lacked the notes would look whole, so one unreadable kind fails all of it
// and the message names that kind.
TEST_F(SafetyBackupTest, AKindThatCannotBeReadFailsTheBackup)
{
    seedEveryKind();
    runSql(ModelStore::legacyStorePath(), QStringLiteral("DROP TABLE \"Note\""));
    Clock::setOverride([] { return safetyT0; });
    auto made = await(CloudMigrator::makeSafetyBackup(legacy()));
    ASSERT_FALSE(made.has_value());
    EXPECT_TRUE(made.error().localizedDescription().contains(QStringLiteral("Note")));
    EXPECT_FALSE(CloudMigrator::safetyBackupExists());
}

} // namespace
