// The largest documents the limits admit, made of tombstones (the smallest entry a document
// holds, so the most entries a file of that size can carry): a whole-data file just under the
// sync folder's limit, merged by a document sync pass, and a file just under the import's limit,
// imported as the settings do. The memory the process takes on top of what it held before,
// against the file's size; and that the deletions were weighed as a smaller document's are.
#include "backup/DataBackup.h"
#include "backup/DocumentSync.h"
#include "base/Clock.h"
#include "base/SettingsSuite.h"
#include "model/DeletionTombstone.h"
#include "model/Note.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/ResidentPeakSampler.h"
#include "support/SampleDictations.h"
#include "support/TestEnvironment.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>
#include <malloc.h>

namespace tirn {

namespace {

const QDateTime tombstonesT0(QDate(2026, 6, 1), QTime(10, 0), Qt::UTC);

QUuid nthTombstoneID(qint64 i)
{
    return QUuid(QStringLiteral("00000008-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
}

// The notes a store holds before the merge: the first `covered` are deleted by tombstones of the
// document, the next one was edited after its deletion and stays, the rest are not named.
constexpr int storedNotes = 20;
constexpr int coveredNotes = 5;

QUuid storedNoteID(int i)
{
    return nthTombstoneID(i);
}

void seedNotes(ModelContext& context)
{
    for (int i = 0; i < storedNotes; ++i) {
        auto note = std::make_shared<Note>(QStringLiteral("note %1").arg(i), QStringLiteral("texte"), false);
        note->id = i <= coveredNotes ? storedNoteID(i) : QUuid::createUuid();
        note->updatedAt = i < coveredNotes ? tombstonesT0.addDays(-2) : tombstonesT0;
        context.insert(note);
    }
    ASSERT_TRUE(context.save().has_value());
}

// Writes, entry by entry, a document (inside a whole-data envelope when `envelope` is set) of
// one note and as many tombstones dated a day before T0 as fit in `targetBytes`; the number
// of tombstones, or -1 when the file cannot be written.
qint64 writeTombstoneDocument(const QString& path, qint64 targetBytes, bool envelope)
{
    BackupPayload sample;
    sample.app = QStringLiteral("Tirn");
    sample.exportedAt = tombstonesT0;
    NoteDTO note;
    note.id = QUuid::createUuid();
    note.title = QStringLiteral("venue d'ailleurs");
    note.content = QStringLiteral("texte");
    note.createdAt = tombstonesT0;
    note.updatedAt = tombstonesT0;
    sample.notes = {note};
    const QUuid first = nthTombstoneID(0), second = nthTombstoneID(1);
    sample.tombstones = std::vector<TombstoneDTO>{{first, QStringLiteral("note"), tombstonesT0.addDays(-1)},
                                                  {second, QStringLiteral("note"), tombstonesT0.addDays(-1)}};
    QByteArray text = QJsonDocument::fromJson(DataBackup::encode(sample).value()).toJson(QJsonDocument::Compact);
    if (envelope)
        text = "{\"data\":" + text
            + ",\"deviceID\":\"11111111-2222-3333-4444-555555555555\",\"schema\":1,\"updatedAt\":"
              "\"2026-06-01T10:00:00.000Z\",\"version\":7}";
    const QByteArray firstText = first.toString(QUuid::WithoutBraces).toUpper().toLatin1();
    const QByteArray secondText = second.toString(QUuid::WithoutBraces).toUpper().toLatin1();
    const qsizetype firstAt = text.indexOf(firstText), secondAt = text.indexOf(secondText);
    if (firstAt < 0 || secondAt < 0)
        return -1;
    const qsizetype entryStart = text.lastIndexOf('{', firstAt), entryEnd = text.indexOf('}', firstAt) + 1;
    const qsizetype nextStart = text.lastIndexOf('{', secondAt), nextEnd = text.indexOf('}', secondAt) + 1;
    const QByteArray prefix = text.left(entryStart), suffix = text.mid(nextEnd);
    const QByteArray entry = text.mid(entryStart, entryEnd - entryStart);
    const QByteArray separator = text.mid(entryEnd, nextStart - entryEnd);
    const qsizetype idAt = firstAt - entryStart;
    const qint64 count = (targetBytes - prefix.size() - suffix.size()) / (entry.size() + separator.size());

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(prefix) != prefix.size())
        return -1;
    QByteArray block;
    for (qint64 i = 0; i < count; ++i) {
        QByteArray one = entry;
        one.replace(idAt, firstText.size(), nthTombstoneID(i).toString(QUuid::WithoutBraces).toUpper().toLatin1());
        block += one;
        if (i + 1 < count)
            block += separator;
        if (block.size() > (1 << 20) || i + 1 == count) {
            if (file.write(block) != block.size())
                return -1;
            block.clear();
        }
    }
    if (file.write(suffix) != suffix.size())
        return -1;
    return count;
}

struct MergeFigures {
    double fileMiB = 0;
    double wall = 0;
    double peakAboveBaseline = 0;
};

// Runs `merge`, the resident memory sampled meanwhile.
MergeFigures measureMerge(const QString& path, const std::function<void()>& merge)
{
    MergeFigures figures;
    figures.fileMiB = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    malloc_trim(0);
    const double baseline = bench::residentMiB();
    QElapsedTimer timer;
    timer.start();
    bench::ResidentPeakSampler sampler;
    merge();
    figures.peakAboveBaseline = sampler.stop() - baseline;
    figures.wall = double(timer.elapsed());
    return figures;
}

void noteMerge(const QString& prefix, qint64 tombstones, const MergeFigures& figures)
{
    bench::note(prefix + QStringLiteral(".fileMiB"), figures.fileMiB, QStringLiteral("MiB"));
    bench::note(prefix + QStringLiteral(".tombstones"), double(tombstones), QStringLiteral("entries"));
    bench::note(prefix + QStringLiteral(".wall"), figures.wall, QStringLiteral("ms"));
    bench::note(prefix + QStringLiteral(".peakAboveBaseline"), figures.peakAboveBaseline, QStringLiteral("MiB"));
    bench::note(prefix + QStringLiteral(".peakPerFileSize"), figures.peakAboveBaseline / figures.fileMiB,
                QStringLiteral("x"));
}

// What the deletions left: every tombstone stored, the covered notes gone, the rest kept.
void expectWeighed(ModelContext& context, qint64 tombstones)
{
    EXPECT_EQ(context.fetchCount<DeletionTombstone>().value(), tombstones);
    for (int i = 0; i <= coveredNotes; ++i)
        EXPECT_EQ(bool(context.fetchByID<Note>(storedNoteID(i))), i == coveredNotes) << i;
    EXPECT_EQ(context.fetchCount<Note>().value(), storedNotes - coveredNotes + 1);
}

// The size the benchmark uses: the limit, or $TIRN_BENCH_DOCUMENT_MIB for a shorter run.
qint64 documentBytes(qint64 limit)
{
    const qint64 asked = qEnvironmentVariableIntValue("TIRN_BENCH_DOCUMENT_MIB") * 1024LL * 1024;
    return (asked > 0 && asked < limit ? asked : limit) - 64 * 1024;
}

} // namespace

// The whole-data file of another computer, as large as the sync folder lets it be, taken in by a
// document sync pass (which then writes this computer's data, as large, back).
TEST(TombstonesBench, TheLargestWholeDataFileOfTombstonesThroughADocumentSyncPass)
{
    WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
    Clock::setOverride([] { return tombstonesT0; });
    const QString root = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
    QDir().mkpath(root + QStringLiteral("/Documents"));
    SettingsSuite::standard().setString(SyncFolder::rootKey, root);
    std::shared_ptr<ModelContainer> container = bench::freshLegacyContainer();
    ASSERT_TRUE(container);
    seedNotes(container->mainContext());
    const QString file = QDir(root).filePath(QStringLiteral("Documents/") + SyncFolderDocuments::dataFileName);
    const qint64 tombstones = writeTombstoneDocument(file, documentBytes(SyncFolderDocuments::maxFileBytes), true);
    ASSERT_GT(tombstones, 0);

    SyncFolderDocuments controller;
    controller.setContext(&container->mainContext());
    DocumentSync pass(controller, nullptr, DocumentSync::Hooks{});
    pass.install();
    const MergeFigures figures = measureMerge(file, [&] { test::await(controller.syncNow()); });
    noteMerge(QStringLiteral("tombstones.docsync"), tombstones, figures);
    EXPECT_EQ(controller.lastMessage(), QStringLiteral("Données envoyées vers le dossier de synchronisation."));
    expectWeighed(container->mainContext(), tombstones);
    // The file is held while it is merged, and this computer's document, as large, while it is
    // written back; the merge itself holds a chunk and the deletions it brings (an id and a date
    // each). Measured at 2.0 times the file.
    EXPECT_LT(figures.peakAboveBaseline / figures.fileMiB, 2.5);
    Clock::clearOverride();
}

// A file as large as the import takes, imported as the settings do.
TEST(TombstonesBench, TheLargestFileOfTombstonesImported)
{
    WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
    Clock::setOverride([] { return tombstonesT0; });
    auto container = ModelStore::makeCloudContainer().value();
    seedNotes(container->mainContext());
    const QString path = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("tombstones.json"));
    const qint64 tombstones = writeTombstoneDocument(path, documentBytes(DataBackup::maxImportFileBytes), false);
    ASSERT_GT(tombstones, 0);
    const MergeFigures figures = measureMerge(path, [&] {
        const auto imported = test::await(DataBackup::importFile(path, container->mainContext()));
        EXPECT_TRUE(imported.has_value()) << imported.error().localizedDescription().toStdString();
    });
    noteMerge(QStringLiteral("tombstones.importFile"), tombstones, figures);
    expectWeighed(container->mainContext(), tombstones);
    // The file is read from the disk a chunk at a time: what is held is the chunk and the
    // deletions the import brings, a fraction of the file (measured at 0.73 times).
    EXPECT_LT(figures.peakAboveBaseline / figures.fileMiB, 1.0);
    QFile::remove(path);
    Clock::clearOverride();
}

} // namespace tirn
