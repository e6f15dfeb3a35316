// The document sync between computers through the sync folder's whole-data file, on a real
// store file and real files.
#include "DocumentSyncFixture.h"
#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "sync/CloudMigrator.h"

#include <QBuffer>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace tirn;
using namespace tirn::test;

namespace {

// The sync folder is chosen before the computer is built, and the computer sits behind a pointer
// so that a test can replace it with a fresh one over the same settings and store.
class DocumentSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        chooseDocumentSyncFolder();
        computer = std::make_unique<SyncComputer>();
    }
    std::unique_ptr<SyncComputer> computer;
};

// Nanoseconds since the epoch, so that a rewrite within the same second still shows: 1 s and 5 ns
// give 1'000'000'005.
qint64 docSyncMtimeNs(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

TEST_F(DocumentSyncTest, TheFirstPassSendsVersionOneAndTheNextLeavesTheFileAlone)
{
    computer->addNote(QStringLiteral("Courses"));
    computer->addDictation(QStringLiteral("Acheter du pain et du lait."));
    // A fixed clock gives updatedAt and lastSyncedAt an exact value to be compared with.
    Clock::setOverride(
        [] { return QDateTime::fromString(QStringLiteral("2026-12-01T09:00:00.000Z"), Qt::ISODateWithMs); });
    computer->syncNow();
    const QByteArray first = syncFileBytes(syncDataPath());
    ASSERT_FALSE(first.isEmpty());
    // Keys sorted: data, deviceID, schema, updatedAt, version.
    qsizetype last = -1;
    // The newline and two spaces in each pattern tie it to the envelope's own level, since members
    // nested in "data" are indented deeper. A missing key fails too: indexOf gives -1, which is
    // never above `last`, itself -1 at the start.
    for (const char* key :
         {"\n  \"data\"", "\n  \"deviceID\"", "\n  \"schema\"", "\n  \"updatedAt\"", "\n  \"version\""}) {
        const qsizetype at = first.indexOf(key);
        EXPECT_GT(at, last) << key;
        last = at;
    }
    const QJsonObject envelope = syncEnvelopeJson(first);
    EXPECT_EQ(envelope.value(QStringLiteral("version")).toInteger(), 1);
    EXPECT_EQ(envelope.value(QStringLiteral("schema")).toInteger(), 1);
    EXPECT_EQ(envelope.value(QStringLiteral("deviceID")).toString(), SyncFolderDocuments::deviceID());
    EXPECT_EQ(envelope.value(QStringLiteral("updatedAt")).toString(), QStringLiteral("2026-12-01T09:00:00.000Z"));
    EXPECT_EQ(envelope.value(QStringLiteral("data")).toObject().value(QStringLiteral("notes")).toArray().size(), 1);
    EXPECT_EQ(syncStoredVersion(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(syncStoredDigest()).hasMatch());
    EXPECT_EQ(computer->controller.lastMessage(),
              QStringLiteral("Données envoyées vers le dossier de synchronisation."));
    EXPECT_EQ(computer->controller.lastSyncedAt(), Clock::now());
    EXPECT_EQ(computer->remoteApplied, 0);
    EXPECT_FALSE(computer->controller.isSyncing());

    // The time catches a rewrite with the same bytes, which the comparison of contents alone would
    // let through.
    const qint64 mtime = docSyncMtimeNs(syncDataPath());
    const QStringList messagesBefore = computer->messages;
    // Five minutes later, so that lastSyncedAt can be seen to move on although the file is not
    // written.
    Clock::setOverride(
        [] { return QDateTime::fromString(QStringLiteral("2026-12-01T09:05:00.000Z"), Qt::ISODateWithMs); });
    // A computer started afresh knows nothing of the file but what the settings keep.
    computer = std::make_unique<SyncComputer>();
    // The first of these passes has only the stored settings to go by, the second runs in a
    // computer that has already done one. Neither may write.
    computer->syncNow();
    computer->syncNow();
    EXPECT_EQ(docSyncMtimeNs(syncDataPath()), mtime);
    EXPECT_EQ(syncFileBytes(syncDataPath()), first);
    EXPECT_EQ(computer->controller.lastSyncedAt(), Clock::now());
    // Not "Pas encore synchronisé." beside the time of a pass: said once, not at each pass.
    EXPECT_EQ(computer->messages, QStringList{QStringLiteral("À jour : rien de nouveau à échanger.")});
    EXPECT_EQ(syncStoredVersion(), 1);
    // The override is static state and this fixture has no TearDown to undo it.
    Clock::clearOverride();
}

TEST_F(DocumentSyncTest, ANewerRemoteFileIsAppliedAfterARollbackCopy)
{
    computer->addNote(QStringLiteral("Locale"));
    computer->syncNow();
    ASSERT_EQ(syncStoredVersion(), 1);
    // With 3 stored, a pass that counted on from its own number would write 4. The 5 expected
    // below shows that it counts from the version found in the file.
    SettingsSuite::standard().setInteger(DocumentSync::versionKey, 3);
    putSyncFile(syncDataPath(), envelopeWithNotes(4, {QStringLiteral("Distante")}));
    // Drops the messages of the first pass, so that the list compared below shows this pass alone,
    // receiving first and sending after.
    computer->messages.clear();
    computer->syncNow();
    // The remote file does not hold "Locale", yet the note stays: remote data are merged into the
    // local data and do not replace them.
    EXPECT_EQ(computer->noteTitles(), QStringList({QStringLiteral("Distante"), QStringLiteral("Locale")}));
    EXPECT_EQ(computer->remoteApplied, 1);
    EXPECT_EQ(computer->messages,
              QStringList({QStringLiteral("Données reçues du dossier de synchronisation."),
                           QStringLiteral("Données envoyées vers le dossier de synchronisation.")}));
    // The merged data differ from the remote file's: written back one above.
    EXPECT_EQ(syncEnvelopeJson(syncFileBytes(syncDataPath())).value(QStringLiteral("version")).toInteger(), 5);
    EXPECT_EQ(syncStoredVersion(), 5);

    const QDir rollback(SyncFolderDocuments::rollbackFolder());
    const QStringList copies = rollback.entryList({QStringLiteral("rollback-*.json")}, QDir::Files);
    // The first pass had no remote data to bring in and so made no copy; the single one here comes
    // from the second pass.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(rollback.exists(QStringLiteral("CACHEDIR.TAG")));
    struct stat info {};
    ::stat(QFile::encodeName(rollback.absolutePath()).constData(), &info);
    // The mask drops the file type bits that st_mode also carries. 0700 leaves the folder to its
    // owner alone, since the copies hold the notes themselves.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The copy is the local data as it was before the remote data came in.
    auto before = DataBackup::decode(syncFileBytes(rollback.filePath(copies.first())));
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(before->notes.size(), 1u);
    EXPECT_EQ(before->notes.front().title, QStringLiteral("Locale"));
}

TEST_F(DocumentSyncTest, AnEmptyRemoteFileNeverWipesLocalData)
{
    computer->addNote(QStringLiteral("Précieuse"));
    // Version 7 is above the stored 0, so by number alone this file would be applied. Only its
    // lack of content holds it back.
    putSyncFile(syncDataPath(), envelopeWithNotes(7, {}));
    computer->syncNow();
    EXPECT_EQ(computer->noteTitles(), QStringList({QStringLiteral("Précieuse")}));
    ASSERT_FALSE(computer->messages.isEmpty());
    EXPECT_EQ(computer->messages.first(),
              QStringLiteral("Fichier vide du dossier de synchronisation ignoré (protection anti-effacement)."));
    const QJsonObject written = syncEnvelopeJson(syncFileBytes(syncDataPath()));
    // Written as 7 + 1 although the file was ignored, so that a computer which already knows
    // version 7 finds this one newer.
    EXPECT_EQ(written.value(QStringLiteral("version")).toInteger(), 8);
    EXPECT_EQ(written.value(QStringLiteral("data")).toObject().value(QStringLiteral("notes")).toArray().size(), 1);
    // An ignored file changes nothing locally, so it neither counts as applied nor calls for a
    // rollback copy.
    EXPECT_EQ(computer->remoteApplied, 0);
    EXPECT_FALSE(QFileInfo::exists(SyncFolderDocuments::rollbackFolder()));
}

TEST_F(DocumentSyncTest, AnUnreadableRemoteFileIsLoggedAndOverwritten)
{
    computer->addNote(QStringLiteral("Saine"));
    // The JSON breaks off after "data", so its version 3 is not usable either. The pass counts
    // from the stored 0 and writes 1, not 4.
    putSyncFile(syncDataPath(), "{\"version\": 3, \"data\": ");
    computer->syncNow();
    EXPECT_TRUE(
        readDebugLog().contains(QStringLiteral("[SYNC] SYNC fichier distant illisible (corrompu ?) — ignoré : ")));
    const QJsonObject written = syncEnvelopeJson(syncFileBytes(syncDataPath()));
    EXPECT_EQ(written.value(QStringLiteral("version")).toInteger(), 1);
    EXPECT_EQ(computer->controller.lastMessage(),
              QStringLiteral("Données envoyées vers le dossier de synchronisation."));
}

// Follows three copies through three passes: one merged at once, one the store refuses until the
// trigger is dropped, and one that lands in the middle of the first pass. A copy may be deleted
// only when its own data are in the store; deleting whatever matches at the end of a pass would
// lose the other two.
TEST_F(DocumentSyncTest, ConflictCopiesAreMergedThenRemovedButOneThatFailsOrArrivesLateStays)
{
    computer->addNote(QStringLiteral("Ici"));
    // The store refuses one title, as a full disk or a damaged file would refuse a save.
    ASSERT_TRUE(
        computer->container->database(0)
            .exec(QStringLiteral("CREATE TRIGGER refuse_note BEFORE INSERT ON \"Note\" WHEN NEW.\"title\" = 'Refusée' "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END"))
            .has_value());
    // Two styles of name are tried, one with ".sync-conflict-" and one with "(conflicted copy
    // ...)". The pass has to find both beside the main file.
    const QString merged =
        QDir(syncDocuments()).filePath(QStringLiteral("tirn-data.sync-conflict-20261201-090000-AAAAAAA.json"));
    const QString refused =
        QDir(syncDocuments()).filePath(QStringLiteral("tirn-data (conflicted copy 2026-12-01).json"));
    const QString late =
        QDir(syncDocuments()).filePath(QStringLiteral("tirn-data.sync-conflict-20261201-090500-BBBBBBB.json"));
    putSyncFile(merged, envelopeWithNotes(2, {QStringLiteral("Fusionnée")}));
    putSyncFile(refused, envelopeWithNotes(2, {QStringLiteral("Refusée")}));
    // A copy that reaches the folder while the pass merges the others.
    bool arrived = false;
    // The save that stores the merged copy triggers this, so the late file appears once the pass
    // is under way. The flag keeps later saves from writing it again; otherwise it would come back
    // after the second pass has removed it.
    QObject::connect(computer->container.get(), &ModelContainer::didSave, &computer->controller, [&] {
        if (!arrived)
            putSyncFile(late, envelopeWithNotes(2, {QStringLiteral("Tardive")}));
        arrived = true;
    });
    computer->syncNow();
    // Shows that the pass did save and the late copy was really put there, without which the
    // checks on it would mean nothing.
    EXPECT_TRUE(arrived);
    EXPECT_EQ(computer->noteTitles(), QStringList({QStringLiteral("Fusionnée"), QStringLiteral("Ici")}));
    EXPECT_FALSE(QFileInfo::exists(merged));
    EXPECT_TRUE(QFileInfo::exists(refused));
    EXPECT_TRUE(QFileInfo::exists(late));
    // One copy merged and one refused in the same pass count as a single application.
    EXPECT_EQ(computer->remoteApplied, 1);
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("SYNC version en conflit iCloud fusionnée (v2)")));

    // The next pass merges the late copy; the refused one waits until the store takes it.
    computer->syncNow();
    EXPECT_EQ(computer->noteTitles(),
              QStringList({QStringLiteral("Fusionnée"), QStringLiteral("Ici"), QStringLiteral("Tardive")}));
    EXPECT_FALSE(QFileInfo::exists(late));
    EXPECT_TRUE(QFileInfo::exists(refused));
    // The refused file is still in the folder and is tried again at each pass, so dropping the
    // trigger is enough for the next one to merge and remove it.
    ASSERT_TRUE(computer->container->database(0).exec(QStringLiteral("DROP TRIGGER refuse_note")).has_value());
    computer->syncNow();
    EXPECT_FALSE(QFileInfo::exists(refused));
    EXPECT_TRUE(computer->noteTitles().contains(QStringLiteral("Refusée")));
}

TEST_F(DocumentSyncTest, WithoutTheSyncFolderThePassSaysSoAndKeepsItsDate)
{
    computer->addNote(QStringLiteral("Note"));
    // A path where no folder was made, as when the drive that holds it is unplugged.
    SettingsSuite::standard().setString(SyncFolder::rootKey,
                                        QDir(TestEnvironment::root()).filePath(QStringLiteral("débranché")));
    computer->syncNow();
    EXPECT_EQ(computer->controller.lastMessage(),
              DataBackup::errorDescription(DataBackup::BackupError::iCloudUnavailable));
    // A pass that cannot reach the folder records neither a date nor a version, so the next one
    // starts from the same state.
    EXPECT_EQ(computer->controller.lastSyncedAt(), std::nullopt);
    EXPECT_EQ(syncStoredVersion(), 0);

    // The folder comes back: the next pass says how it went, not the earlier failure.
    const QString root = chooseDocumentSyncFolder();
    computer->syncNow();
    EXPECT_EQ(computer->controller.lastMessage(),
              QStringLiteral("Données envoyées vers le dossier de synchronisation."));
    // Taken away again, this time after a pass that succeeded. When the folder is back there is
    // nothing to send or receive, and even such a pass must replace the failure message.
    SettingsSuite::standard().setString(SyncFolder::rootKey,
                                        QDir(TestEnvironment::root()).filePath(QStringLiteral("débranché")));
    computer->syncNow();
    // The same folder as before, still holding the file already sent, hence "nothing new" and not
    // a second sending.
    SettingsSuite::standard().setString(SyncFolder::rootKey, root);
    computer->syncNow();
    EXPECT_EQ(computer->controller.lastMessage(), QStringLiteral("À jour : rien de nouveau à échanger."));
    EXPECT_TRUE(computer->controller.lastSyncedAt().has_value());
}

TEST_F(DocumentSyncTest, NoPassWhileTheStoreMovesOrAnotherRuns)
{
    computer->addNote(QStringLiteral("Note"));
    // The flag is static state, so it is lowered right after the call, before the checks.
    CloudMigrator::setMigrating(true);
    computer->syncNow();
    CloudMigrator::setMigrating(false);
    // The pass was skipped, not put off: no file appears once the flag is down.
    EXPECT_FALSE(QFileInfo::exists(syncDataPath()));
    EXPECT_FALSE(computer->controller.isSyncing());

    // A QCoro task starts running when it is called and hands back control at its first
    // suspension, so the pass is already under way here without being awaited. Keeping the task
    // leaves it unfinished while the second call is made.
    QCoro::Task<> first = computer->controller.syncNow();
    EXPECT_TRUE(computer->controller.isSyncing());
    await(computer->controller.syncNow()); // returns at once, changing nothing
    EXPECT_TRUE(computer->controller.isSyncing());
    await(std::move(first));
    EXPECT_FALSE(computer->controller.isSyncing());
    // Two calls but a single write, so the version is 1.
    EXPECT_EQ(syncStoredVersion(), 1);
}

TEST_F(DocumentSyncTest, ChangesSinceTheLastPassAreSentWhoeverMadeThem)
{
    computer->addNote(QStringLiteral("Une"));
    computer->addDictation(QStringLiteral("Une dictée de ce mois-ci."));
    computer->syncNow();
    // Nothing changed since the pass above, so the version stays at 1 and each later step can be
    // seen as exactly one more.
    computer->syncNow();
    EXPECT_EQ(syncStoredVersion(), 1);
    // By this run.
    computer->addNote(QStringLiteral("Deux"));
    computer->syncNow();
    EXPECT_EQ(syncStoredVersion(), 2);
    // By another connection to the same store (a worker, another process).
    {
        // A second container over the same store, with its own context. The computer's context
        // takes no part in this insert, so the pass has to find the change in the store itself.
        // The block closes the other container before that pass.
        auto other = *ModelStore::makeLegacyContainer();
        other->mainContext().insert(std::make_shared<Note>(QStringLiteral("Trois"), QStringLiteral("contenu"), false));
        ASSERT_TRUE(other->mainContext().save().has_value());
    }
    computer->syncNow();
    EXPECT_EQ(syncStoredVersion(), 3);
    EXPECT_TRUE(syncFileBytes(syncDataPath()).contains("Trois"));
    // A new month: this month's figures of the statistics start again.
    const QDateTime nextMonth = Clock::now().addDays(40);
    // Forty days are more than the longest month, so the date falls in another month whatever
    // today is: 1 January gives 10 February. The dictation added above then leaves this month's
    // figures, and the data to send change though no record was touched.
    Clock::setOverride([nextMonth] { return nextMonth; });
    computer->syncNow();
    EXPECT_EQ(syncStoredVersion(), 4);
    // The change of month counts once: a further pass at the same fixed time writes nothing.
    computer->syncNow();
    EXPECT_EQ(syncStoredVersion(), 4);
    Clock::clearOverride();
}

// The digest can be had from the bytes of a written document or from a payload in memory. The two
// ways must agree, or the digest of data sent could not be compared with that of a file read back.
TEST_F(DocumentSyncTest, TheDigestOfTheSentDataIsTheDigestOfTheDataAsRead)
{
    computer->addNote(QStringLiteral("Note"));
    computer->addDictation(QStringLiteral("Une dictée de ce mois-ci."));
    // One moment serves both exports, because this month's figures depend on it.
    const QDateTime now = Clock::now();
    QByteArray nested;
    ASSERT_TRUE(DataBackup::readStoreSnapshot(computer->container->configurations(),
                                              [&](ModelContext& reader) -> Expected<void, Failure> {
                                                  QBuffer out;
                                                  out.open(QIODevice::WriteOnly);
                                                  auto written = DataBackup::writeDocument(reader, now, out,
                                                                                           TestEnvironment::root(), 1);
                                                  // The buffer ends with this lambda, so its bytes are
                                                  // taken out here; the result of the writing is
                                                  // returned so that a failure reaches the assertion.
                                                  nested = out.data();
                                                  return written;
                                              })
                    .has_value());
    const QString digest = SyncEnvelope::nestedDocumentDigest(nested);
    EXPECT_EQ(digest, SyncEnvelope::payloadDigest(DataBackup::makePayload(computer->context(), now)));
    const QByteArray envelope = SyncEnvelope::encode(3, QStringLiteral("A"), now, nested);
    auto decoded = SyncEnvelope::decode(envelope);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().toStdString();
    EXPECT_EQ(decoded->version, 3);
    // Wrapping the document in an envelope and decoding it again loses nothing that the digest
    // covers.
    EXPECT_EQ(SyncEnvelope::payloadDigest(decoded->data), digest);
    // Another moment of export, same data: same digest.
    BackupPayload later = decoded->data;
    later.exportedAt = now.addSecs(90);
    EXPECT_EQ(SyncEnvelope::payloadDigest(later), digest);

    // Every member is required.
    QJsonObject whole = syncEnvelopeJson(envelope);
    // `missing` is a new copy each time, so exactly one member is absent and a refusal can only
    // come from that one.
    for (const char* member : {"schema", "version", "deviceID", "updatedAt", "data"}) {
        QJsonObject missing = whole;
        missing.remove(QString::fromLatin1(member));
        EXPECT_FALSE(SyncEnvelope::decode(QJsonDocument(missing).toJson()).has_value()) << member;
    }
    // The member has to be there, but its value does not decide: a file marked 7 is still read,
    // though this computer writes 1.
    whole.insert(QStringLiteral("schema"), 7);
    EXPECT_TRUE(SyncEnvelope::decode(QJsonDocument(whole).toJson()).has_value());
}

} // namespace
