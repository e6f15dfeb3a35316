// The store mirror between computers that share one sync folder, each with its own store file.
#include "SyncFixture.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "model/Transcription.h"
#include "sync/CloudMirrorEngine.h"
#include "sync/CloudSyncStatus.h"
#include "sync/MirrorBatch.h"
#include "sync/MirrorImporter.h"

#include <QFile>
#include <QRegularExpression>

using namespace tirn;
using namespace tirn::test;

namespace {

// Drives mirrors of separate stores inside one process, all reading and writing the same sync
// folder. A save on one device becomes a numbered JSON batch in that device's folder, and the
// other devices import it at their next sync(). The order of the sync() calls is therefore part of
// each scenario: the writer goes first, then the reader, and the writer again when it must see an
// answer. Other tests write batch files by hand, to play a computer that sends broken, early or
// refused data. Results are checked in the store's tables, in held objects, in the recorded events
// and in the debug log.
QString noteSql()
{
    return QStringLiteral("SELECT count(*) FROM Note WHERE id = ?");
}

// Writes the file whole, creating its folder first. A failed open ends only this helper, not the
// calling test, and the bytes are flushed when the file object goes out of scope, before the
// caller syncs.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(CloudMirror, NoteTravelsToTheOtherStore)
{
    chooseSyncFolder();
    MirroredDevice a(QStringLiteral("a")), b(QStringLiteral("b"));
    const QUuid id = QUuid::createUuid();
    saveNote(a.context(), QStringLiteral("courses"), id);
    // No sync() here: the save alone has to bring the export about.
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(QDir(a.folder()).filePath(QStringLiteral("1.json"))); }));
    a.settle();
    // The journal is emptied once the batch is in the folder.
    EXPECT_EQ(a.count(QStringLiteral("SELECT count(*) FROM _ChangeJournal")), 0);

    b.sync();
    EXPECT_EQ(b.count(noteSql(), {idText(id)}), 1);
    auto notes = b.context().fetch<Note>();
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 1u);
    EXPECT_EQ(notes->front()->title, QStringLiteral("courses"));
    EXPECT_EQ(notes->front()->content, QStringLiteral("contenu de courses"));
    // An import is not journaled: nothing goes back out.
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM _ChangeJournal")), 0);
    // B has sent no batch, so the note does not bounce back to A.
    EXPECT_FALSE(QDir(b.folder()).exists(QStringLiteral("1.json")));
    ASSERT_FALSE(b.ended(MirroringEvent::import).empty());
    EXPECT_TRUE(b.ended(MirroringEvent::import).back().succeeded);
}

TEST(CloudMirror, ALongNoteKeptInPartsTravelsWholeAndSoDoItsEdits)
{
    chooseSyncFolder();
    MirroredDevice a(QStringLiteral("long-a")), b(QStringLiteral("long-b"));
    QString longText;
    // Adds numbered lines until the text has at least 200,000 characters, so no two lines are
    // alike and a part lost or out of order would show.
    for (int line = 0; longText.size() < 200'000; ++line)
        longText += QStringLiteral("Ligne %1 d'une longue note, écrite à la main\n").arg(line);
    const QUuid id = QUuid::createUuid();
    auto note = std::make_shared<Note>(QStringLiteral("longue"), longText, false);
    note->id = id;
    a.context().insert(note);
    ASSERT_TRUE(a.context().save().has_value());
    // The store keeps it in parts, its row a marker.
    EXPECT_EQ(a.count(QStringLiteral("SELECT count(*) FROM Note WHERE typeof(content) = 'blob'")), 1);
    a.sync();
    b.sync();
    auto there = b.context().fetchByID<Note>(id);
    ASSERT_TRUE(there);
    // Compared inside EXPECT_TRUE so that a failure does not print both long texts.
    EXPECT_TRUE(there->content == longText);

    // Puts five characters in the middle, which shifts everything after position 100,000. The "è"
    // also makes the count of characters differ from the count of UTF-8 bytes.
    editNote(a, id, longText.left(100'000) + QStringLiteral("Zèbre") + longText.mid(100'000));
    a.sync();
    b.sync();
    // A new context reads the note from the store, where B's own context still holds the object
    // fetched before the edit.
    ModelContext fresh(*b.container);
    auto edited = fresh.fetchByID<Note>(id);
    ASSERT_TRUE(edited);
    EXPECT_TRUE(edited->content == longText.left(100'000) + QStringLiteral("Zèbre") + longText.mid(100'000));
}

TEST(CloudMirror, RecordingsTravelWithTheirDictation)
{
    chooseSyncFolder();
    MirroredDevice a(QStringLiteral("a")), b(QStringLiteral("b"));
    auto t = std::make_shared<Transcription>(QStringLiteral("dictée"), 2.0, QStringLiteral("Normal"),
                                             QStringLiteral("groq"), QStringLiteral("whisper"), false);
    // The length is given because the data begins with a zero byte: one zero, five letters and the
    // 0xff byte make 7. Without it the C string would end at once and the recording would be
    // empty.
    t->audioData = QByteArray("\0audio\xff", 7);
    a.context().insert(t);
    ASSERT_TRUE(a.context().save().has_value());
    a.sync();
    b.sync();
    auto received = b.context().fetchByID<Transcription>(t->id);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->text, QStringLiteral("dictée"));
    EXPECT_EQ(received->audioData, QByteArray("\0audio\xff", 7));
    // Kept beside B's store like any recording, not in the row.
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Transcription WHERE length(audioData) = 36")), 1);
}

TEST(CloudMirror, SameIdOnTwoComputersGivesTwoRowsAndDeletesTravel)
{
    chooseSyncFolder();
    MirroredDevice a(QStringLiteral("a")), b(QStringLiteral("b"));
    // Both are paused so that each computer saves its note before it knows of the other's.
    a.mirror->setPaused(true);
    b.mirror->setPaused(true);
    const QUuid id = QUuid::createUuid();
    auto onA = saveNote(a.context(), QStringLiteral("sur A"), id);
    saveNote(b.context(), QStringLiteral("sur B"), id);
    a.mirror->setPaused(false);
    b.mirror->setPaused(false);
    // A sends its row, B takes it in and sends its own, and A needs the second turn to read B's.
    a.sync();
    b.sync();
    a.sync();
    // The two rows share an id and stay separate, so a row's identity in the mirror is not the
    // note's id.
    EXPECT_EQ(a.count(noteSql(), {idText(id)}), 2);
    EXPECT_EQ(b.count(noteSql(), {idText(id)}), 2);

    // Removes the row that A created. The id alone would match both rows, so the count of 1 on
    // each side shows that the delete names one row.
    a.context().remove(onA);
    ASSERT_TRUE(a.context().save().has_value());
    a.sync();
    b.sync();
    EXPECT_EQ(a.count(noteSql(), {idText(id)}), 1);
    EXPECT_EQ(b.count(noteSql(), {idText(id)}), 1);
    auto left = b.context().fetch<Note>();
    ASSERT_TRUE(left.has_value());
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ(left->front()->title, QStringLiteral("sur B"));
}

TEST(CloudMirror, LaterEditWinsAndAHeldObjectFollows)
{
    chooseSyncFolder();
    MirroredDevice a(QStringLiteral("a")), b(QStringLiteral("b"));
    auto note = saveNote(a.context(), QStringLiteral("v1"));
    a.sync();
    b.sync();
    // Kept for the whole test: the checks on B read this same object and never fetch it again.
    auto onB = b.context().fetchByID<Note>(note->id);
    ASSERT_TRUE(onB);

    note->title = QStringLiteral("v2");
    ASSERT_TRUE(a.context().save().has_value());
    a.sync();
    b.sync();
    // The object B's screens hold, without edits of their own, shows the new title.
    EXPECT_EQ(onB->title, QStringLiteral("v2"));

    // An edit on B not sent yet, newer than A's next one that B reads, is kept and then wins.
    b.mirror->setPaused(true);
    // A sends this version while B is paused, so B has not read it when B makes its own edit.
    note->title = QStringLiteral("v3 de A");
    ASSERT_TRUE(a.context().save().has_value());
    a.sync();
    // Stamps begin with the time in milliseconds. The pause puts B's save in a later millisecond
    // than A's, so that B's edit is plainly the newer one.
    QThread::msleep(5);
    onB->title = QStringLiteral("v3 de B");
    ASSERT_TRUE(b.context().save().has_value());
    // The import runs before the export when both are asked.
    b.mirror->setPaused(false);
    b.sync();
    // B has now read "v3 de A" and kept its own later title.
    EXPECT_EQ(onB->title, QStringLiteral("v3 de B"));
    // A reads B's title, and the object A has held since the start takes it.
    a.sync();
    EXPECT_EQ(note->title, QStringLiteral("v3 de B"));
}

TEST(CloudMirror, SaveExportsAfterTheDelayAndEventsComeInPairs)
{
    chooseSyncFolder();
    MirroredDevice a(QStringLiteral("a"));
    // Setup, import; no export with an empty journal.
    ASSERT_EQ(a.events.size(), 4u);
    // The order is the start of the setup, its end, then the start and end of the import. The
    // start and end of one run carry the same identifier.
    EXPECT_EQ(a.events[0].type, int(MirroringEvent::setup));
    EXPECT_FALSE(a.events[0].hasEnded());
    EXPECT_TRUE(a.events[1].hasEnded() && a.events[1].succeeded);
    EXPECT_EQ(a.events[2].type, int(MirroringEvent::import));
    EXPECT_EQ(a.events[1].identifier, a.events[0].identifier);
    // Drops the events of the launch, so that what follows counts only what the save causes.
    a.events.clear();
    saveNote(a.context(), QStringLiteral("x"));
    ASSERT_TRUE(spinUntil([&] { return a.ended(MirroringEvent::exportChanges).size() == 1; }));
    EXPECT_TRUE(a.ended(MirroringEvent::exportChanges).front().succeeded);
}

TEST(CloudMirror, NoFolderChosenFailsTheSetup)
{
    // With no folder chosen the mirror has nowhere to read or write, which the setup reports as
    // code 9.
    SettingsSuite::standard().remove(SyncFolder::rootKey);
    // Started before the device, whose setup fails during its construction.
    CloudSyncStatus::shared().start();
    MirroredDevice a(QStringLiteral("a"));
    ASSERT_FALSE(a.ended(MirroringEvent::setup).empty());
    const auto setup = a.ended(MirroringEvent::setup).front();
    EXPECT_FALSE(setup.succeeded);
    ASSERT_TRUE(setup.error.has_value());
    EXPECT_EQ(setup.error->code, 9);
    // Nothing else runs, and the status line says why.
    EXPECT_TRUE(a.ended(MirroringEvent::import).empty());
    ASSERT_TRUE(spinUntil([] { return CloudSyncStatus::shared().lastErrorDescription().has_value(); }));
    EXPECT_TRUE(CloudSyncStatus::shared().statusText().contains(QStringLiteral("CKError 9 (notAuthenticated)")));
    // The same failure at the next poll is not announced again.
    a.events.clear();
    // Asks for another try with the folder still missing. Not even the start of a setup may be
    // recorded.
    a.sync();
    EXPECT_TRUE(a.events.empty());
}

TEST(CloudMirror, FolderRemovedMidRunFailsTheExportUntilItReturns)
{
    const QString root = chooseSyncFolder();
    CloudSyncStatus::shared().start();
    MirroredDevice a(QStringLiteral("a"));
    // Waits until the first import is known to the status before the folder goes, so that the
    // failure falls in the middle of a run and not at launch.
    ASSERT_TRUE(spinUntil([] { return CloudSyncStatus::shared().lastImportAt().has_value(); }));
    ASSERT_TRUE(QDir(root).removeRecursively());
    saveNote(a.context(), QStringLiteral("pendant la panne"));
    // The export is tried because of the save, with no sync() call.
    ASSERT_TRUE(spinUntil([&] { return !a.ended(MirroringEvent::exportChanges).empty(); }));
    const auto failed = a.ended(MirroringEvent::exportChanges).back();
    EXPECT_FALSE(failed.succeeded);
    // Code 3 is the one the log below names networkUnavailable.
    EXPECT_EQ(failed.error->code, 3);
    // The log lines come some time after the event, so the condition is tried again and again for
    // up to 5 seconds.
    ASSERT_TRUE(spinUntil(
        [] {
            // Lines still waiting to be written would be missing from the file read below.
            debuglog_testing::flush();
            // The folder's watch may have tried an import too: its line is there as well.
            static const QRegularExpression lines(
                QStringLiteral("CLOUDKIT journal système \\(\\d ligne\\(s\\)\\) :\n(  \\[\\w+\\] .*\n)*"
                               "  \\[export\\] CloudKit export failed \\(CKError 3\\)"));
            // The pattern lets other bracketed lines stand between the heading and the export
            // line, so a failed import logged first does not matter.
            return lines.match(readDebugLog()).hasMatch();
        },
        std::chrono::seconds(5)));
    EXPECT_TRUE(readDebugLog().contains(
        QStringLiteral("CLOUDKIT événement en échec (export) : CKError 3 (networkUnavailable)")));

    // The folder is back (the sync tool remounted it): the change goes out and the log says so.
    QDir().mkpath(root);
    // Nothing is saved again: the note left pending by the failure is what goes out.
    a.sync();
    EXPECT_TRUE(a.ended(MirroringEvent::exportChanges).back().succeeded);
    // The failed try used up no number, so the batch is still the first.
    EXPECT_TRUE(QFile::exists(QDir(a.folder()).filePath(QStringLiteral("1.json"))));
    // Import or export may be the first to succeed once the folder is back, and either one clears
    // the failure, so both wordings are accepted.
    ASSERT_TRUE(spinUntil([] {
        debuglog_testing::flush();
        return readDebugLog().contains(QStringLiteral("CLOUDKIT reprise : import réussi (précédent échec effacé)"))
            || readDebugLog().contains(QStringLiteral("CLOUDKIT reprise : export réussi (précédent échec effacé)"));
    }));
    EXPECT_FALSE(CloudSyncStatus::shared().lastErrorDescription().has_value());
}

TEST(CloudMirror, BadBatchesAndFoldersAreSkippedAndLogged)
{
    const QString root = chooseSyncFolder();
    MirroredDevice a(QStringLiteral("a")), b(QStringLiteral("b"));
    saveNote(a.context(), QStringLiteral("bonne"));
    a.sync();
    const QString mirror = SyncFolder::standard().mirrorDir();
    // Device folders are named by a UUID in capitals without braces. This name passes as another
    // computer, where "pas-un-appareil" below does not.
    const QString other = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    writeFile(QDir(mirror).filePath(other + QStringLiteral("/1.json")), "{ pas du JSON");
    // One byte over the limit. The content is no JSON either, yet the log must give the size as
    // the reason.
    writeFile(QDir(mirror).filePath(other + QStringLiteral("/2.json")), QByteArray(MirrorBatch::maxFileBytes + 1, ' '));
    writeFile(QDir(mirror).filePath(other + QStringLiteral("/notes.txt")), "x");
    writeFile(QDir(mirror).filePath(QStringLiteral("pas-un-appareil/1.json")), "{}");
    b.sync();
    // Unusable files do not fail the import, and A's good note is applied beside them.
    EXPECT_TRUE(b.ended(MirroringEvent::import).back().succeeded);
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Note")), 1);
    debuglog_testing::flush();
    const QString log = readDebugLog();
    EXPECT_TRUE(log.contains(
        QStringLiteral(
            "CLOUDKIT import : lot %1/1.json pas encore utilisable, repris quand il le sera — JSON illisible")
            .arg(other)));
    EXPECT_TRUE(log.contains(
        QStringLiteral(
            "CLOUDKIT import : lot %1/2.json pas encore utilisable, repris quand il le sera — trop volumineux")
            .arg(other)));
    EXPECT_TRUE(log.contains(QStringLiteral("fichier ignoré (pas un numéro de lot) : %1/notes.txt").arg(other)));
    EXPECT_TRUE(log.contains(QStringLiteral("dossier ignoré (pas un identifiant d'appareil) : pas-un-appareil")));
    // Nothing passed over: both are read again once their files change.
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM _MirrorCursor WHERE device = ?"), {other}), 0);
    // Carries the same device and number as the path it is written to, in place of the unreadable
    // 1.json.
    MirrorBatch whole;
    whole.device = other;
    whole.sequence = 1;
    whole.changes.push_back({QStringLiteral("Note"),
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                             QStringLiteral("1700000000001.000000.") + other,
                             false,
                             {{QStringLiteral("title"), QStringLiteral("réparée")}},
                             {}});
    writeFile(QDir(mirror).filePath(other + QStringLiteral("/1.json")), whole.toJson());
    b.sync();
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Note WHERE title = 'réparée'")), 1);
    // The cursor stops at 1, because 2.json is still too large to be read.
    EXPECT_EQ(b.count(QStringLiteral("SELECT sequence FROM _MirrorCursor WHERE device = ?"), {other}), 1);
}

TEST(CloudMirror, RejectedItemsFailTheImportAndTheRestApplies)
{
    chooseSyncFolder();
    MirroredDevice b(QStringLiteral("b"));
    CloudSyncStatus status;
    MirrorBatch batch;
    batch.device = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    batch.sequence = 1;
    const QString clock = QStringLiteral("1700000000000.000000.") + batch.device;
    // Seven refusals are more than the error text lists one by one: it shows five and sums up the
    // other two.
    for (int i = 0; i < 7; ++i)
        batch.changes.push_back({QStringLiteral("Inconnu"),
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                 clock,
                                 false,
                                 {},
                                 {}});
    // Placed after the refused changes, so it arrives only if a refusal does not stop the rest of
    // the batch.
    const QString good = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    batch.changes.push_back(
        {QStringLiteral("Note"), good, clock, false, {{QStringLiteral("title"), QStringLiteral("reçue")}}, {}});
    writeFile(QDir(SyncFolder::standard().mirrorDir()).filePath(batch.device + QStringLiteral("/1.json")),
              batch.toJson());
    b.sync();
    // The import that read the batch fails; the batch is then kept aside, not read at each import.
    const auto imports = b.ended(MirroringEvent::import);
    // One sync() may record several imports, so the failed one is looked for and not taken by
    // position.
    const auto failed =
        std::find_if(imports.begin(), imports.end(), [](const MirroringEvent& e) { return !e.succeeded; });
    ASSERT_NE(failed, imports.end());
    // Exactly one failure: a later import does not report the same refusals again.
    EXPECT_EQ(std::count_if(imports.begin(), imports.end(), [](const MirroringEvent& e) { return !e.succeeded; }), 1);
    const MirroringEvent import = *failed;
    EXPECT_FALSE(import.succeeded);
    ASSERT_TRUE(import.error.has_value());
    EXPECT_EQ(import.error->code, 2);
    // One error for each refused change, and none for the note.
    EXPECT_EQ(import.error->partialErrors.size(), 7u);
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Note WHERE title = 'reçue'")), 1);
    const QString text = *CloudSyncStatus::describeRecordErrors(import.error);
    EXPECT_TRUE(text.startsWith(QStringLiteral("CKError 2 (partialFailure) — 7 enregistrement(s) refusé(s) :")));
    // Five refusals and the closing "… et 2 autres" line, which begins with the same bullet, make
    // 6.
    EXPECT_EQ(text.count(QStringLiteral("\n  • ")), 6);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n  • … et 2 autres")));
    EXPECT_TRUE(text.contains(QStringLiteral("[12/invalidArguments] type d'enregistrement inconnu : Inconnu")));
}

// A batch of one note from another device, written straight into its folder.
void writeNoteBatch(const QString& device, qint64 sequence, const QString& title)
{
    MirrorBatch batch;
    batch.device = device;
    batch.sequence = sequence;
    // The stamp grows with the sequence, so batch 2 is dated 1700000000002 and counts as later
    // than batch 1 at 1700000000001.
    batch.changes.push_back({QStringLiteral("Note"),
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                             QStringLiteral("%1.000000.%2").arg(1700000000000 + sequence).arg(device),
                             false,
                             {{QStringLiteral("title"), title}},
                             {}});
    writeFile(
        QDir(SyncFolder::standard().mirrorDir()).filePath(device + QLatin1Char('/') + MirrorBatch::fileName(sequence)),
        batch.toJson());
}

TEST(CloudMirror, ABatchArrivingEarlyIsAppliedAndTheMissingOneWhenItComes)
{
    chooseSyncFolder();
    const QDateTime start = QDateTime::currentDateTimeUtc();
    // The clock stands still at the start time, so the later jump of three days is the only
    // passage of time the mirror sees.
    Clock::setOverride([start] { return start; });
    MirroredDevice b(QStringLiteral("b"));
    const QString device = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const auto batchOf = [&](qint64 sequence, const QString& title) { writeNoteBatch(device, sequence, title); };
    // Batch 2 comes while batch 1 is missing, and its note must be in the store after one sync.
    batchOf(2, QStringLiteral("deuxième"));
    b.sync();
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Note")), 1);
    debuglog_testing::flush();
    // The wait for the missing batch is logged once.
    EXPECT_EQ(readDebugLog().count(
                  QStringLiteral("CLOUDKIT import : lot %1/1.json attendu ; les suivants sont appliqués sans lui")
                      .arg(device)),
              1);
    // However late it comes.
    Clock::setOverride([start] { return start.addDays(3); });
    // Runs after the three days and before batch 1 exists, so a mirror that gave up on late
    // batches would do so here.
    b.sync();
    batchOf(1, QStringLiteral("première"));
    b.sync();
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Note")), 2);
    // Once batch 1 fills the gap, the cursor stands at 2 without batch 2 being sent again, and no
    // row stays in _MirrorApplied.
    EXPECT_EQ(b.count(QStringLiteral("SELECT sequence FROM _MirrorCursor WHERE device = ?"), {device}), 2);
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM _MirrorApplied")), 0);
    // The override is not tied to this test's objects and would hold for the tests after it.
    Clock::clearOverride();
}

TEST(CloudMirror, ALongHistoryArrivesInSeveralImports)
{
    chooseSyncFolder();
    // A limit of one byte is smaller than any batch. An import still takes one whole batch, or the
    // history would never move on.
    mirror_importer_testing::setBytesPerImport(1);
    // The batches are there before B watches the folder: no change of the folder asks for an
    // import of its own beside the ones counted here.
    MirroredDevice b(QStringLiteral("b"), false);
    const QString device = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    for (int i = 1; i <= 3; ++i)
        writeNoteBatch(device, i, QStringLiteral("lot %1").arg(i));
    b.mirror->start();
    // A single settle covers all three imports, since the mirror does not come to rest while
    // batches remain.
    ASSERT_TRUE(b.settle());
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Note")), 3);
    // One batch each time, the next import asked at once.
    EXPECT_EQ(b.ended(MirroringEvent::import).size(), 3u);
    // The limit is shared by the whole process, so later tests would otherwise run with one batch
    // an import.
    mirror_importer_testing::setBytesPerImport(0);
}

TEST(CloudMirror, DiskFullIsQuotaExceeded)
{
    // A full disk and an exhausted quota give the same code, as do a refused access and a
    // read-only file system. A missing path gives 3, the code seen above when the folder is
    // removed.
    const struct {
        int number;
        int code;
    } cases[] = {{ENOSPC, 25}, {EDQUOT, 25}, {EACCES, 10}, {EROFS, 10}, {ENOENT, 3}, {EIO, 4}};
    for (const auto& c : cases) {
        // Called with the error number alone, so no disk has to be full or read-only for the test.
        const CloudError e = CloudMirrorEngine::writeError(c.number, QStringLiteral("écriture"));
        EXPECT_EQ(e.code, c.code) << c.number;
        ASSERT_TRUE(e.underlying.has_value());
    }
}

} // namespace
