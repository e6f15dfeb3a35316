// Batches of the store's mirror applied a page of changes at a time: whatever the page size,
// the store ends as if each batch had been applied whole.
#include "SyncFixture.h"
#include "base/DebugLog.h"
#include "sync/MirrorBatch.h"
#include "sync/MirrorImporter.h"

#include <QFile>

using namespace tirn;
using namespace tirn::test;

namespace {

QString pageTestName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void writeBatch(const MirrorBatch& batch)
{
    const QString path = QDir(SyncFolder::standard().mirrorDir())
                             .filePath(batch.device + QLatin1Char('/') + MirrorBatch::fileName(batch.sequence));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(batch.toJson());
}

MirrorBatch::Change noteChange(const QString& name, const QString& clock, const QString& title)
{
    return {QStringLiteral("Note"), name, clock, false, {{QStringLiteral("title"), title}}, {}};
}

TEST(MirrorPages, ABatchAppliedAPageAtATimeEndsAsIfAppliedWhole)
{
    // Page sizes: the default (each batch in one page), then pages of one and of two changes.
    for (const qint64 page : {qint64(0), qint64(1), qint64(2)}) {
        chooseSyncFolder();
        QDir(SyncFolder::standard().mirrorDir()).removeRecursively();
        mirror_importer_testing::setChangesPerPage(page);
        debuglog_testing::flush();
        deleteDebugLog();
        MirroredDevice b(QStringLiteral("pages%1").arg(page), false);
        const QString device = pageTestName();
        const auto clock = [&device](int step) {
            return QStringLiteral("%1.000000.%2").arg(1700000000000 + step).arg(device);
        };
        const QString edited = pageTestName(), deleted = pageTestName(), kept = pageTestName(), known = pageTestName();
        MirrorBatch first;
        first.device = device;
        first.sequence = 1;
        // A later edit before an earlier one, a note created then deleted, a change refused
        // for good, and one that is plainly new.
        first.changes = {noteChange(edited, clock(3), QStringLiteral("v3")),
                         noteChange(deleted, clock(1), QStringLiteral("brève")),
                         noteChange(edited, clock(1), QStringLiteral("v1")),
                         {QStringLiteral("Note"), deleted, clock(4), true, {}, {}},
                         noteChange(QStringLiteral("pas-un-nom"), clock(2), QStringLiteral("refusée")),
                         noteChange(kept, clock(2), QStringLiteral("gardée"))};
        writeBatch(first);
        // A batch holding a type this program does not know, in its first page only: it is
        // applied for the rest and kept for a later version, whatever its last page holds.
        MirrorBatch second;
        second.device = device;
        second.sequence = 2;
        second.changes = {{QStringLiteral("Carnet"), pageTestName(), clock(5), false, {}, {}},
                          noteChange(known, clock(5), QStringLiteral("connue")),
                          noteChange(edited, clock(6), QStringLiteral("v6"))};
        writeBatch(second);
        b.mirror->start();
        ASSERT_TRUE(b.settle());

        EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Note")), 3) << page;
        EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Note WHERE title = 'v6'")), 1) << page;
        EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Note WHERE title = 'gardée'")), 1) << page;
        EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Note WHERE title = 'connue'")), 1) << page;
        EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM _MirrorRecord WHERE deleted = 1")), 1) << page;
        // The first batch is done; the second waits for a program that knows its type.
        EXPECT_EQ(b.count(QStringLiteral("SELECT sequence FROM _MirrorCursor WHERE device = ?"), {device}), 1) << page;
        EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM _MirrorApplied WHERE device = ?"), {device}), 0) << page;
        const auto imports = b.ended(MirroringEvent::import);
        ASSERT_FALSE(imports.empty());
        ASSERT_TRUE(imports.front().error.has_value()) << page;
        EXPECT_EQ(imports.front().error->partialErrors.size(), 2u) << page;
        debuglog_testing::flush();
        const QString log = readDebugLog();
        EXPECT_TRUE(log.contains(
            QStringLiteral("CLOUDKIT import : lot %1/1.json : 1 enregistrement(s) invalide(s) écarté(s) pour de bon")
                .arg(device)))
            << page;
        EXPECT_TRUE(log.contains(
            QStringLiteral(
                "CLOUDKIT import : lot %1/2.json : type(s) inconnu(s) Carnet, gardé pour une version plus récente")
                .arg(device)))
            << page;
    }
    mirror_importer_testing::setChangesPerPage(0);
}

} // namespace
