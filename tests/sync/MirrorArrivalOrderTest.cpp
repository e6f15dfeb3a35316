// Batches of the store's mirror that arrive late, out of order, half written or from a newer
// program: every change is applied once it can be read, and the newest state of a record wins.
#include "SyncFixture.h"
#include "base/DebugLog.h"
#include "sync/MirrorBatch.h"

#include <QFile>

using namespace tirn;
using namespace tirn::test;

namespace {

// Creates the device's folder when it is missing and replaces a file already there, so a test can
// write half a batch and then the whole of it under the same name. A failed open ends this helper
// but not the test that called it.
void writeMirrorFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Upper case without braces, the form these tests use for both device names and record names.
QString newName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Each device has a folder of its own in the mirror, with one file per sequence number: sequence 1
// is `1.json`.
QString batchPath(const QString& device, qint64 sequence)
{
    return QDir(SyncFolder::standard().mirrorDir())
        .filePath(device + QLatin1Char('/') + MirrorBatch::fileName(sequence));
}

TEST(MirrorArrivalOrder, AHalfWrittenBatchIsAppliedOnceWholeAndALaterEditKeepsItsBody)
{
    chooseSyncFolder();
    // B starts once the file is half there: no change of the folder it watches can make it
    // read the whole file first.
    MirroredDevice a(QStringLiteral("a")), b(QStringLiteral("b"), false);
    auto note = saveNote(a.context(), QStringLiteral("courses"));
    a.sync();
    const QString path = QDir(a.folder()).filePath(QStringLiteral("1.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // B sees the file while the sync tool is still writing it.
    writeMirrorFile(path, whole.left(whole.size() / 2));
    b.mirror->start();
    b.sync();
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Note")), 0);
    // Same path and same sequence number as the half file: B has to read it again, which it would
    // not do had the first attempt counted.
    writeMirrorFile(path, whole);
    b.sync();
    auto onB = b.context().fetchByID<Note>(note->id);
    ASSERT_TRUE(onB);
    EXPECT_EQ(onB->content, QStringLiteral("contenu de courses"));

    // Only the title changes. The body must survive on both sides, which it would not if B held an
    // incomplete note and sent that state back to A.
    onB->title = QStringLiteral("courses du samedi");
    ASSERT_TRUE(b.context().save().has_value());
    // B goes first so that its edit is in the folder when A reads.
    b.sync();
    a.sync();
    for (MirroredDevice* device : {&a, &b}) {
        auto kept = device->context().fetchByID<Note>(note->id);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->title, QStringLiteral("courses du samedi"));
        EXPECT_EQ(kept->content, QStringLiteral("contenu de courses"));
    }
}

TEST(MirrorArrivalOrder, TheOrderOfArrivalChangesNoResult)
{
    // Two batches of another device about one note: the first creates it, the second edits or
    // deletes it. Whichever arrives first, the store ends with the second one's state.
    const struct {
        bool deletes;
        bool secondFirst;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        chooseSyncFolder();
        // Emptied for each case, so that batches of the previous case do not reach the new device.
        QDir(SyncFolder::standard().mirrorDir()).removeRecursively();
        // The two flags make the name, b00 to b11, so no case meets the store of another.
        MirroredDevice b(QStringLiteral("b%1%2").arg(c.deletes).arg(c.secondFirst));
        const QString device = newName();
        const QString name = newName();
        const auto batchOf = [&](qint64 sequence) {
            MirrorBatch batch;
            batch.device = device;
            batch.sequence = sequence;
            // The time is 1700000000000 ms plus the sequence, so batch 2 is one millisecond newer
            // than batch 1. This stamp, not the order of arrival, decides which state wins.
            const QString clock = QStringLiteral("%1.000000.%2").arg(1700000000000 + sequence).arg(device);
            if (sequence == 2 && c.deletes)
                batch.changes.push_back({QStringLiteral("Note"), name, clock, true, {}, {}});
            else
                batch.changes.push_back({QStringLiteral("Note"),
                                         name,
                                         clock,
                                         false,
                                         {{QStringLiteral("title"), QStringLiteral("v%1").arg(sequence)},
                                          {QStringLiteral("content"), QStringLiteral("corps %1").arg(sequence)}},
                                         {}});
            writeMirrorFile(batchPath(device, sequence), batch.toJson());
        };
        // Syncing after each file makes the arrivals separate: with the second first, the device
        // has to deal with batch 2 while batch 1 is still absent.
        for (qint64 sequence : c.secondFirst ? std::vector<qint64>{2, 1} : std::vector<qint64>{1, 2}) {
            batchOf(sequence);
            b.sync();
        }
        if (c.deletes) {
            // When the deletion comes first, the late creation carries an older stamp and must not
            // bring the note back.
            EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Note")), 0) << c.secondFirst;
        } else {
            EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Note WHERE title = 'v2' AND content = 'corps 2'")),
                      1)
                << c.secondFirst;
            EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Note")), 1) << c.secondFirst;
        }
        // The cursor ends at 2 in every case, so a batch that fills a gap late also moves it past
        // the one applied before it.
        EXPECT_EQ(b.count(QStringLiteral("SELECT sequence FROM _MirrorCursor WHERE device = ?"), {device}), 2);
    }
}

TEST(MirrorArrivalOrder, ABatchOfANewerFormatOrWithAnUnknownTypeIsKeptForLaterAndSaysSo)
{
    chooseSyncFolder();
    MirroredDevice b(QStringLiteral("b"));
    const QString device = newName();
    MirrorBatch batch;
    batch.device = device;
    batch.sequence = 1;
    const QString clock = QStringLiteral("1700000000001.000000.") + device;
    // A type this program does not know, in the same batch as a note it does know: the first must
    // not keep the second from being applied.
    batch.changes.push_back({QStringLiteral("Carnet"), newName(), clock, false, {}, {}});
    batch.changes.push_back(
        {QStringLiteral("Note"), newName(), clock, false, {{QStringLiteral("title"), QStringLiteral("connue")}}, {}});
    writeMirrorFile(batchPath(device, 1), batch.toJson());
    // These bytes were made while the sequence was 1, so the format and the sequence are both
    // replaced in the text; setting `batch.sequence` afterwards changes the file name and not
    // these bytes.
    QByteArray newer = batch.toJson();
    newer.replace("{\"format\":1,", "{\"format\":2,");
    batch.sequence = 2;
    writeMirrorFile(batchPath(device, 2), newer.replace("\"sequence\":1,", "\"sequence\":2,"));
    b.sync();
    // What this program knows is applied; neither batch counts as done.
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Note WHERE title = 'connue'")), 1);
    // No row in either table means both batches will be read again, so a program that knows the
    // type or the format can still take what was left.
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM _MirrorCursor WHERE device = ?"), {device}), 0);
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM _MirrorApplied WHERE device = ?"), {device}), 0);
    debuglog_testing::flush();
    const QString log = readDebugLog();
    // The two cases have different messages: the first batch was partly applied and kept, the
    // second could not be used at all.
    EXPECT_TRUE(log.contains(
        QStringLiteral(
            "CLOUDKIT import : lot %1/1.json : type(s) inconnu(s) Carnet, gardé pour une version plus récente")
            .arg(device)));
    EXPECT_TRUE(log.contains(
        QStringLiteral(
            "CLOUDKIT import : lot %1/2.json pas encore utilisable, repris quand il le sera — format inconnu")
            .arg(device)));
}

} // namespace
