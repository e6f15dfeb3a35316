// The adoption check and the move as the shell runs them, over real store files and a real
// sync folder; the mirror's import and export events are fed to the status the waits poll,
// and the waits are scaled down.
#include "MigrationStores.h"
#include "backup/CloudMigratorAdoption.h"
#include "backup/CloudMigratorController.h"
#include "backup/CloudMigratorPendingSend.h"
#include "backup/CloudMigratorReads.h"
#include "backup/CloudMigratorSafetyBackup.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "sync/CloudMigrator.h"
#include "sync/CloudMirror.h"
#include "sync/CloudSyncStatus.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <sys/stat.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

using CloudMigrator::AdoptionDecision;
using CloudMigrator::MigrationError;
using MoveResult = Expected<std::shared_ptr<ModelContainer>, Failure>;

// Runs the adoption check and the move on a legacy and a cloud store while the mirror stays
// paused. A test first sets up the signs (marker, data file, sync version), then calls
// adoptionDecision() or migrate(), then looks at the result, the shared flags, the documents and
// the cloud store. Since a paused mirror reports nothing, feedMirror() supplies the import and
// export events the move waits for, and leaving out one kind makes that wait time out. The sync
// folder must be chosen before documents are written, as their paths come from it.
class CloudMoveTest : public MigrationStores {
protected:
    // The wait scale and the mirror factory outlive the fixture object. TearDown() has to put both
    // back, or later tests in the process would get short waits and a paused mirror.
    void SetUp() override
    {
        MigrationStores::SetUp();
        // A wait of 60 s would last 0.6 s at this scale. The tests that expect a timeout sit
        // through the whole wait, so its length is what they cost.
        CloudMigrator::setMigrationWaitScale(0.01);
        // The mirror stays paused: the events the waits see are the test's.
        CloudMigrator::setMirrorFactory([](ModelContainer& container) {
            auto mirror =
                std::make_unique<CloudMirror>(container, SyncFolder::standard(), SyncFolderDocuments::deviceID());
            // Paused before it is handed over, so the move gets a mirror that is already silent.
            mirror->setPaused(true);
            return mirror;
        });
    }
    // A test may end with a copy still going out, as the export timeout below does. That send is
    // dropped before the base class tears down.
    void TearDown() override
    {
        CloudMigratorPendingSend::drop();
        CloudMigrator::setMirrorFactory({});
        CloudMigrator::setMigrationWaitScale(1.0);
        MigrationStores::TearDown();
    }

    static QString documents() { return SyncFolder::standard().documentsDir(); }
    static QString documentPath(const QString& name) { return QDir(documents()).filePath(name); }

    // The Documents folder is made here because writeDocument() opens files in it, and QFile does
    // not create missing parent folders. A failed ASSERT leaves this helper, not the calling test.
    static void chooseSyncFolder()
    {
        const QString folder = QDir(TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
        ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(QStringLiteral("Documents"))));
        SettingsSuite::standard().setString(SyncFolder::rootKey, folder);
    }
    // The file is closed when `f` goes out of scope, so the bytes are there for the check that
    // follows. The default content serves the tests that look just at whether a document exists.
    static void writeDocument(const QString& name, const QByteArray& bytes = "{}")
    {
        QFile f(documentPath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The placeholder goes too, because a marker's placeholder alone is enough to adopt. Removing
    // a file that is not there merely returns false, so the call needs no check first.
    static void removeDocument(const QString& name)
    {
        QFile::remove(documentPath(name));
        QFile::remove(documentPath(SyncFolderDocuments::placeholderName(name)));
    }
    // An empty version removes the key, which is a different state from a stored 0; the table
    // below has a row for both.
    static void setSyncVersion(std::optional<qint64> version)
    {
        if (version)
            SettingsSuite::standard().setInteger(QStringLiteral("murmelbrook.sync.version"), *version);
        else
            SettingsSuite::standard().remove(QStringLiteral("murmelbrook.sync.version"));
    }
    // Reads an unset flag as false. A test that must tell the two apart asks
    // SharedDefaults::boolean() itself.
    static bool flag(SharedDefaultsKey key) { return SharedDefaults::boolean(key).value_or(false); }

    // The mirror of the new store, as the other computer's data and this one's sending would
    // show it: every few milliseconds an import and/or an export ends well.
    void feedMirror(bool imports, bool exports)
    {
        // Repeats instead of firing once, because the test does not know when the move begins to
        // wait and a single event could come too early.
        mirrorTicks.setInterval(10);
        // The timer fires while an event loop runs, so the events arrive during await() or
        // spinUntil(). A second call in one test would add a second connection beside this one.
        QObject::connect(&mirrorTicks, &QTimer::timeout, &mirrorTicks, [imports, exports] {
            // The first argument tells the two kinds of event apart: 1 for an import, 2 below for
            // an export.
            if (imports)
                CloudSyncStatus::shared().applyEvent(1, true, true, std::nullopt);
            if (exports)
                CloudSyncStatus::shared().applyEvent(2, true, true, std::nullopt);
        });
        mirrorTicks.start();
    }

    MoveResult migrate() { return await(CloudMigrator::migrate(*legacyContainer)); }

    // Gives nothing for a move that succeeded, so comparing with an expected error also fails when
    // the move went through.
    static std::optional<MigrationError> errorOf(const MoveResult& result)
    {
        return result ? std::nullopt : CloudMigrator::migrationErrorOf(result.error());
    }

    // The set folds equal ids together while `rows` gets the raw count. Two rows with one id give
    // a count of 2 and a set of 1, which is how a double copy shows.
    QSet<QUuid> cloudNoteIDs(int* rows = nullptr)
    {
        QSet<QUuid> ids;
        const auto notes = cloud().fetchOrNone<Note>();
        for (const auto& note : notes)
            ids.insert(note->id);
        if (rows)
            *rows = int(notes.size());
        return ids;
    }

    // A member, so that it keeps ticking after feedMirror() has returned and stops with the
    // fixture.
    QTimer mirrorTicks;
};

// The inode of the settings file once it holds what was set: each replacement makes a new one.
ino_t settingsInodeOf(const QString& path)
{
    // Without this, a change still held in memory could reach the file later and look like a write
    // by the call under test.
    SettingsSuite(path).synchronize();
    struct stat st {};
    // 0 stands for a failed stat. Two failures would compare equal, so the test asserts once that
    // it got a real inode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The marker or its placeholder decides. In the rows without either, no mix of data file and
// version leads to adoption: version 7 with no data file still gives noSignal.
TEST_F(CloudMoveTest, AdoptionAnswersFromTheMarkerTheDataFileAndTheSyncVersion)
{
    chooseSyncFolder();
    struct Row {
        const char* name;
        bool marker, markerPlaceholder, dataFile, dataPlaceholder;
        std::optional<qint64> version;
        AdoptionDecision expected;
    };
    const Row rows[] = {
        {"marker", true, false, true, false, 0, AdoptionDecision::adopt},
        {"marker placeholder only", false, true, true, false, std::nullopt, AdoptionDecision::adopt},
        {"version absent, no data file", false, false, false, false, std::nullopt, AdoptionDecision::noSignal},
        {"version 0, no data file", false, false, false, false, 0, AdoptionDecision::noSignal},
        {"version 1, data file", false, false, true, false, 1, AdoptionDecision::noSignal},
        {"version 3, data placeholder", false, false, false, true, 3, AdoptionDecision::noSignal},
        {"version 1, neither", false, false, false, false, 1, AdoptionDecision::noSignal},
        {"version 7, neither", false, false, false, false, 7, AdoptionDecision::noSignal},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, the marker left by the first row would turn later rows into adoptions.
        removeDocument(SyncFolderDocuments::markerFileName);
        removeDocument(SyncFolderDocuments::dataFileName);
        // The first two rows leave this flag true, so it is unset before the next answer is
        // checked.
        SharedDefaults::setBoolean(std::nullopt, SharedDefaultsKey::cloudKitAdoptPending);
        if (row.marker)
            writeDocument(SyncFolderDocuments::markerFileName);
        if (row.markerPlaceholder)
            writeDocument(SyncFolderDocuments::placeholderName(SyncFolderDocuments::markerFileName));
        if (row.dataFile)
            writeDocument(SyncFolderDocuments::dataFileName);
        if (row.dataPlaceholder)
            writeDocument(SyncFolderDocuments::placeholderName(SyncFolderDocuments::dataFileName));
        setSyncVersion(row.version);
        EXPECT_EQ(await(CloudMigrator::adoptionDecision()), row.expected);
        // The check also writes: adopt leaves the flag true, while noSignal must not set it.
        EXPECT_EQ(flag(SharedDefaultsKey::cloudKitAdoptPending), row.expected == AdoptionDecision::adopt);
    }
}

// With no folder chosen there is nowhere to find a marker, and a version left in the settings, 0
// or 1, does not replace it.
TEST_F(CloudMoveTest, WithoutASyncFolderThereIsNoSign)
{
    for (const qint64 version : {0, 1}) {
        setSyncVersion(version);
        EXPECT_EQ(await(CloudMigrator::adoptionDecision()), AdoptionDecision::noSignal);
        EXPECT_FALSE(flag(SharedDefaultsKey::cloudKitAdoptPending));
    }
}

// A version of 3 with no data file could be mistaken for a move made elsewhere. The answer must be
// the same before and after the file goes, since no marker was ever written.
TEST_F(CloudMoveTest, ALoneComputerWhoseDataFileVanishedDoesNotMove)
{
    chooseSyncFolder();
    writeDocument(SyncFolderDocuments::dataFileName);
    setSyncVersion(3);
    ASSERT_EQ(await(CloudMigrator::adoptionDecision()), AdoptionDecision::noSignal);
    // The sync tool loses the file; no other computer ever moved.
    removeDocument(SyncFolderDocuments::dataFileName);
    EXPECT_EQ(await(CloudMigrator::adoptionDecision()), AdoptionDecision::noSignal);
    EXPECT_FALSE(flag(SharedDefaultsKey::cloudKitAdoptPending));
    // Asking must not begin anything: no move is marked as started, and no marker appears that
    // another computer would take as a reason to adopt.
    EXPECT_FALSE(flag(SharedDefaultsKey::cloudKitMigrationStarted));
    EXPECT_FALSE(QFile::exists(documentPath(SyncFolderDocuments::markerFileName)));
}

// Equal inodes around a call show that it wrote no settings, which a look at the values alone
// could not tell.
TEST_F(CloudMoveTest, AMovedComputerLooksNoFurtherAndAdoptPendingIsWrittenOnce)
{
    chooseSyncFolder();
    writeDocument(SyncFolderDocuments::markerFileName);
    EXPECT_EQ(await(CloudMigrator::adoptionDecision()), AdoptionDecision::adopt);
    const QString groupFile = SettingsSuite::group()->filePath();
    const ino_t written = settingsInodeOf(groupFile);
    ASSERT_NE(written, ino_t(0));
    EXPECT_EQ(await(CloudMigrator::adoptionDecision()), AdoptionDecision::adopt);
    EXPECT_EQ(settingsInodeOf(groupFile), written) << "the settings were written again";

    // A moved computer answers before any sign is read or any setting written, whatever the
    // folder shows.
    SharedDefaults::setBoolean(std::nullopt, SharedDefaultsKey::cloudKitAdoptPending);
    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitMigrated);
    // Taken after the two changes above, so that their own write is not counted against the next
    // call.
    const ino_t migrated = settingsInodeOf(groupFile);
    // The marker is still in the folder and would lead to adopt; the migrated flag takes
    // precedence over it.
    EXPECT_EQ(await(CloudMigrator::adoptionDecision()), AdoptionDecision::alreadyMigrated);
    EXPECT_EQ(settingsInodeOf(groupFile), migrated);
    EXPECT_FALSE(SharedDefaults::boolean(SharedDefaultsKey::cloudKitAdoptPending).has_value());
}

// Follows an adoption through to its end state. The cloud store starts with two notes, one foreign
// and one with an id of ours, so the copy must leave the first in place and must not double the
// second.
TEST_F(CloudMoveTest, AdoptingMovesEveryRecordOnceMarksTheMoveAndClearsTheDocumentSync)
{
    chooseSyncFolder();
    const auto ours = seedEveryKind();
    // The other computer moved first: its marker is there, its notes came with the mirror,
    // and one of ours reached it earlier through the document sync.
    const QByteArray marker = R"({"schema":1,"deviceID":"OTHER"})";
    // Distinct bytes instead of the default, so that the comparison further down notices a marker
    // rewritten by this computer.
    writeDocument(SyncFolderDocuments::markerFileName, marker);
    writeDocument(SyncFolderDocuments::dataFileName);
    setSyncVersion(4);
    SettingsSuite::standard().setString(QStringLiteral("murmelbrook.sync.digest"), QStringLiteral("abc"));
    // Which note this is does not matter, as a QSet has no fixed order, but the set must not be
    // empty because begin() is dereferenced.
    const QUuid shared = *ours[Note::recordType().name()].begin();
    auto theirs =
        add(cloud(), std::make_shared<Note>(QStringLiteral("De l'autre"), QStringLiteral("ordinateur"), false));
    auto sharedCopy =
        add(cloud(), std::make_shared<Note>(QStringLiteral("Idées"), QStringLiteral("Un été à Lyon"), false));
    // Set before save(cloud()), so the stored row carries the id that our own note has in the
    // legacy store.
    sharedCopy->id = shared;
    save(cloud());
    ASSERT_EQ(await(CloudMigrator::adoptionDecision()), AdoptionDecision::adopt);

    // Both kinds are needed: the move waits for an import before it copies and for an export
    // before it ends.
    feedMirror(true, true);
    const MoveResult moved = migrate();
    ASSERT_TRUE(moved.has_value()) << moved.error().localizedDescription().toStdString();
    EXPECT_NE(moved->get(), legacyContainer.get());

    const SettingsSuite group = *SettingsSuite::group();
    auto groupFlag = [&group](SharedDefaultsKey key) { return group.boolean(shared_defaults_key::rawValue(key)); };
    EXPECT_EQ(groupFlag(SharedDefaultsKey::cloudKitMigrated), true);
    // Expects a stored false. An unset key gives an empty optional, which does not equal false.
    EXPECT_EQ(groupFlag(SharedDefaultsKey::cloudKitMigrationStarted), false);
    EXPECT_EQ(groupFlag(SharedDefaultsKey::cloudKitAdoptPending), false);
    EXPECT_FALSE(SettingsSuite::standard().contains(QStringLiteral("murmelbrook.sync.version")));
    EXPECT_FALSE(SettingsSuite::standard().contains(QStringLiteral("murmelbrook.sync.digest")));
    EXPECT_FALSE(CloudMigrator::isMigrating());

    const QStringList lines = migrationLines(QStringLiteral("MIGRATION CloudKit"));
    ASSERT_EQ(lines.size(), 1);
    // The leading [1-9] demands a count above zero, so a move that copied nothing would not match.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^MIGRATION CloudKit terminée \\(adoption: true, [1-9][0-9]* éléments copiés\\)$"))
                    .match(lines.front())
                    .hasMatch())
        << lines.front().toStdString();
    EXPECT_FALSE(QFile::exists(documentPath(SyncFolderDocuments::dataFileName)));
    QFile kept(documentPath(SyncFolderDocuments::markerFileName));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), marker);
    EXPECT_TRUE(CloudMigrator::safetyBackupExists());

    // Every record of ours is in the new store, none twice, beside the other computer's.
    int rows = 0;
    const QSet<QUuid> notes = cloudNoteIDs(&rows);
    // Had the copy inserted the shared note again, there would be one more row than there are ids.
    EXPECT_EQ(rows, notes.size());
    EXPECT_TRUE(notes.contains(theirs->id));
    for (const QUuid& id : ours[Note::recordType().name()])
        EXPECT_TRUE(notes.contains(id));
    for (const auto* type : {&Transcription::recordType(), &PromptPreset::recordType(),
                             &TranscriptionMode::recordType(), &DictionaryEntry::recordType()}) {
        // Finding an id says nothing about duplicates; the row count after the loop covers that
        // for the transcriptions.
        const auto stored = CloudMigrator::storedUUIDs(cloud(), *type).value();
        for (const QUuid& id : ours[type->name()])
            EXPECT_TRUE(stored.contains(id)) << type->name().toStdString();
    }
    EXPECT_EQ(rowCounts(*cloudContainer)[Transcription::recordType().name()],
              ours[Transcription::recordType().name()].size());
}

// Three moves on the same stores, each getting further than the last: no folder, no import, no
// export. The order matters, because the cloud store must still be empty when the second is
// checked and the third fills it.
TEST_F(CloudMoveTest, FailuresLeaveTheMoveUndoneAndSayWhy)
{
    seedEveryKind();
    // No sync folder: no account.
    MoveResult result = migrate();
    EXPECT_EQ(errorOf(result), MigrationError::noICloudAccount);
    EXPECT_EQ(result.error().localizedDescription(),
              QStringLiteral("Choisis un dossier de synchronisation dans les Réglages pour activer la synchronisation "
                             "continue, puis réessaie."));
    // The started flag is set even when the move stops for want of a folder, and it stays set
    // after the failure.
    EXPECT_TRUE(flag(SharedDefaultsKey::cloudKitMigrationStarted));
    EXPECT_FALSE(flag(SharedDefaultsKey::cloudKitMigrated));
    EXPECT_FALSE(CloudMigrator::isMigrating());

    // The mirror is paused: the other computer's data never comes, nothing is copied.
    chooseSyncFolder();
    writeDocument(SyncFolderDocuments::markerFileName);
    result = migrate();
    EXPECT_EQ(errorOf(result), MigrationError::cloudImportTimeout);
    // The copy comes after the wait for the import, so giving up there leaves the new store empty.
    EXPECT_FALSE(CloudMigrator::cloudStoreHasData(cloud()));
    EXPECT_FALSE(flag(SharedDefaultsKey::cloudKitMigrated));

    // Nothing is sent: no marker is written, the data file stays.
    removeDocument(SyncFolderDocuments::markerFileName);
    writeDocument(SyncFolderDocuments::dataFileName);
    setSyncVersion(2);
    // Imports arrive and exports do not, so this move gets through the copy and stops at the send.
    feedMirror(true, false);
    result = migrate();
    EXPECT_EQ(errorOf(result), MigrationError::cloudExportTimeout);
    EXPECT_TRUE(CloudMigrator::cloudStoreHasData(cloud()));
    // The marker makes other computers adopt, so it must not appear before the data has gone out.
    EXPECT_FALSE(QFile::exists(documentPath(SyncFolderDocuments::markerFileName)));
    EXPECT_TRUE(QFile::exists(documentPath(SyncFolderDocuments::dataFileName)));
    EXPECT_TRUE(SettingsSuite::standard().contains(QStringLiteral("murmelbrook.sync.version")));
    EXPECT_TRUE(flag(SharedDefaultsKey::cloudKitMigrationStarted));
    EXPECT_FALSE(flag(SharedDefaultsKey::cloudKitMigrated));
    EXPECT_FALSE(CloudMigrator::isMigrating());
    EXPECT_TRUE(migrationLines(QStringLiteral("MIGRATION CloudKit terminée")).isEmpty());
    // The checked copy is not given up: it keeps going out.
    EXPECT_TRUE(CloudMigratorPendingSend::isPending());
}

// The guard against a second move must be in place before migrate() first suspends, since the
// second call comes while the first is still waiting.
TEST_F(CloudMoveTest, ASecondCallDuringAMoveIsCancelledAndChangesNothing)
{
    chooseSyncFolder();
    seedEveryKind();
    writeDocument(SyncFolderDocuments::markerFileName);
    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitAdoptPending);
    std::optional<MoveResult> first;
    // The lambda captures nothing: parameters live in the coroutine's frame, whereas captures
    // would live in the lambda object. The two references still need targets that outlive the
    // task.
    auto running = [](ModelContainer& container, std::optional<MoveResult>& out) -> QCoro::Task<> {
        out.emplace(co_await CloudMigrator::migrate(container));
    };
    // A QCoro task starts at once, so the move is already under way when this line is done. No
    // events are fed yet, which keeps it waiting.
    QCoro::Task<> firstRun = running(*legacyContainer, first);
    ASSERT_TRUE(CloudMigrator::isMigrating());
    const MoveResult second = migrate();
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(second.error().isCancellation());
    // Refusing the second call must not clear the running state that belongs to the first.
    EXPECT_TRUE(CloudMigrator::isMigrating());
    EXPECT_TRUE(flag(SharedDefaultsKey::cloudKitMigrationStarted));
    EXPECT_FALSE(flag(SharedDefaultsKey::cloudKitMigrated));
    EXPECT_TRUE(flag(SharedDefaultsKey::cloudKitAdoptPending));

    // The first goes on to its end.
    feedMirror(true, true);
    // The outer optional says that the first move is over, the result inside it whether it worked.
    ASSERT_TRUE(spinUntil([&first] { return first.has_value(); }, 10s));
    EXPECT_TRUE(first->has_value());
    EXPECT_TRUE(flag(SharedDefaultsKey::cloudKitMigrated));
}

TEST(CloudMigrationError, VerificationCountSitsBetweenThePieces)
{
    EXPECT_EQ(CloudMigrator::migrationErrorText(MigrationError::verificationFailed, 3),
              QStringLiteral("La vérification a trouvé 3 élément(s) manquant(s) — rien n'a été supprimé, tes données "
                             "restent intactes. Réessaie."));
}

} // namespace
