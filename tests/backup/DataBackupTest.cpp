/*
 * These tests exercise how deletions are recorded as tombstones and how an import settles widget
 * layouts, along with a few texts shown to the user. The tombstone tests write through a context,
 * save, then read back, at times through a second container opened on the same file to stand for
 * another run. The layout test feeds small payloads to the import and looks at the stored layouts
 * and the debug log. Dates are offsets from one shared instant, so which side is later can be read
 * from the offsets.
 */
#include "backup/DataBackup.h"

#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "core/StatsSnapshot.h"
#include "model/DeletionTombstone.h"
#include "model/Note.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/null/NullWidgetCenter.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

// Each call opens a new container on the same path, so a second one sees what the first has saved
// but not what it still holds pending. The configuration lists DeletionTombstone as its one record
// type, which a later test uses to ask for a kind the store lacks.
std::shared_ptr<ModelContainer> openStore()
{
    auto c =
        ModelContainer::open({StoreConfiguration{QStringLiteral("t"),
                                                 QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("b.store")),
                                                 {&DeletionTombstone::recordType()},
                                                 {}}});
    EXPECT_TRUE(c.has_value());
    return *c;
}

const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1765000000000, Qt::UTC);

TEST(DataBackup, TombstoneKinds)
{
    // These strings are stored in tombstones and compared as text, so changing one would separate
    // new rows from those already written.
    EXPECT_EQ(DataBackup::typeRaw(DataBackup::TombstoneKind::note), QStringLiteral("note"));
    EXPECT_EQ(DataBackup::typeRaw(DataBackup::TombstoneKind::mode), QStringLiteral("mode"));
    EXPECT_EQ(DataBackup::typeRaw(DataBackup::TombstoneKind::prompt), QStringLiteral("prompt"));
    EXPECT_EQ(DataBackup::typeRaw(DataBackup::TombstoneKind::dictionary), QStringLiteral("dictionary"));
    DeletionTombstone t(QUuid::createUuid(), QStringLiteral("note"), t0);
    // A tombstone has an identity of its own, distinct from its salt and from the record it names.
    // Lookups for a deleted record must go through recordID, not id.
    EXPECT_NE(t.id, t.dedupSalt);
    EXPECT_NE(t.id, t.recordID);
}

TEST(DataBackup, RecordDeletionKeepsOneTombstoneWithTheLaterDate)
{
    const QUuid record = QUuid::createUuid();
    auto container = openStore();
    ModelContext& context = container->mainContext();

    // Twice before a save: the pending tombstone is found.
    DataBackup::recordDeletion(record, DataBackup::TombstoneKind::note, t0, context);
    // The second call is dated 60 seconds earlier but has another kind. The date stays at t0
    // because it does not move back, while the kind is replaced by the latest call's.
    DataBackup::recordDeletion(record, DataBackup::TombstoneKind::mode, t0.addSecs(-60), context);
    ASSERT_TRUE(context.save().has_value());
    auto rows = context.fetch<DeletionTombstone>().value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->recordID, record);
    EXPECT_EQ(rows[0]->deletedAt, t0);
    EXPECT_EQ(rows[0]->typeRaw, QStringLiteral("mode"));

    // Again from another run, with a later date: the stored one moves forward.
    auto other = openStore();
    // This container has not seen the earlier objects, so the existing tombstone has to be found
    // in the file. One hour later than t0 wins, and the kind changes again.
    DataBackup::recordDeletion(record, DataBackup::TombstoneKind::dictionary, t0.addSecs(3600), other->mainContext());
    // An unrelated record gets its own row, which shows that the lookup is by record and accounts
    // for the total of 2 at the end.
    DataBackup::recordDeletion(QUuid::createUuid(), DataBackup::TombstoneKind::prompt, t0, other->mainContext());
    ASSERT_TRUE(other->mainContext().save().has_value());
    auto third = openStore();
    FetchDescriptor<DeletionTombstone> d;
    // The filter leaves the unrelated tombstone out, so a size of 1 means that this record still
    // has a single row.
    d.where = {ColumnMatch::equal(QStringLiteral("recordID"), record)};
    rows = third->mainContext().fetch<DeletionTombstone>(d).value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->deletedAt, t0.addSecs(3600));
    EXPECT_EQ(rows[0]->typeRaw, QStringLiteral("dictionary"));
    EXPECT_EQ(third->mainContext().fetchCount<DeletionTombstone>().value(), 2);
}

TEST(DataBackup, RecordDeletionUpdatesTheFirstOfSeveralTombstones)
{
    // Rows for one record can arrive from other devices; the first in fetch order is updated.
    const QUuid record = QUuid::createUuid();
    auto container = openStore();
    ModelContext& context = container->mainContext();
    // Both rows are inserted directly, because recordDeletion would have merged them into one.
    auto first = std::make_shared<DeletionTombstone>(record, QStringLiteral("note"), t0);
    auto second = std::make_shared<DeletionTombstone>(record, QStringLiteral("note"), t0.addSecs(10));
    context.insert(first);
    context.insert(second);
    ASSERT_TRUE(context.save().has_value());
    // Five seconds falls between the two stored dates. The first row moves from t0 to t0 + 5 s
    // even though the second already holds a later date, and no third row is added.
    DataBackup::recordDeletion(record, DataBackup::TombstoneKind::note, t0.addSecs(5), context);
    EXPECT_FALSE(context.hasChanges() && first->deletedAt != t0.addSecs(5));
    EXPECT_EQ(first->deletedAt, t0.addSecs(5));
    EXPECT_EQ(second->deletedAt, t0.addSecs(10));
    EXPECT_EQ(context.fetchCount<DeletionTombstone>().value(), 2);
}

TEST(DataBackup, SyncFolderErrorAndFetchAll)
{
    EXPECT_EQ(
        DataBackup::errorDescription(DataBackup::BackupError::iCloudUnavailable),
        QStringLiteral(
            "Le dossier de synchronisation n'est pas disponible — choisis-le dans les Réglages et vérifie qu'il est "
            "accessible."));
    auto container = openStore();
    ModelContext& context = container->mainContext();
    EXPECT_TRUE(DataBackup::fetchAll<DeletionTombstone>(context).empty());
    context.insert(std::make_shared<DeletionTombstone>(QUuid::createUuid(), QStringLiteral("note"), t0));
    ASSERT_TRUE(context.save().has_value());
    // Left unsaved on purpose: the size of 2 below is one stored row plus this pending one.
    context.insert(std::make_shared<DeletionTombstone>(QUuid::createUuid(), QStringLiteral("mode"), t0));
    EXPECT_EQ(DataBackup::fetchAll<DeletionTombstone>(context).size(), 2u); // pending inserts too
    // A kind the store does not hold: no records, no error.
    EXPECT_TRUE(DataBackup::fetchAll<Note>(context).empty());
}

// Whose widget layouts stay after an import: ours unless we have none or theirs are newer.
TEST(DataBackup, ImportedWidgetLayouts)
{
    // Installs the null widget centre as the shared one before the import below runs.
    WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
    // Both sides use the same key with different contents, so the layout loaded afterwards tells
    // which side won.
    const WidgetLayouts ours{{QStringLiteral("small"), {QStringLiteral("words")}}};
    const WidgetLayouts theirs{{QStringLiteral("small"), {QStringLiteral("streak")}}};
    struct Case {
        const char* what;
        bool haveOurs;
        std::optional<WidgetLayouts> incoming;
        std::optional<QDateTime> incomingTime;
        bool theirsWin;
    };
    // Our layouts are always saved at t0, which is what the incoming times are measured against.
    // One second later wins, while an equal time keeps ours. Without layouts of our own, theirs
    // win even nine days older or undated, and an empty incoming set loses although it is a day
    // newer.
    const Case cases[] = {
        {"none here, no time there", false, theirs, std::nullopt, true},
        {"none here, older there", false, theirs, t0.addDays(-9), true},
        {"equal times", true, theirs, t0, false},
        {"newer there", true, theirs, t0.addSecs(1), true},
        {"older there", true, theirs, t0.addSecs(-1), false},
        {"empty there", true, WidgetLayouts(), t0.addDays(1), false},
    };
    auto container = openStore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewrites the stored layouts on each turn, since the previous case may have replaced
        // them. Having none is represented by an empty set that still carries the time t0.
        saveWidgetLayouts(c.haveOurs ? ours : WidgetLayouts(), t0);
        BackupPayload p;
        p.widgetLayouts = c.incoming;
        p.widgetLayoutsUpdatedAt = c.incomingTime;
        // Cleared for each case, otherwise the line from an earlier win would still be there when
        // a case expects none.
        deleteDebugLog();
        ASSERT_TRUE(DataBackup::apply(p, container->mainContext()).has_value());
        EXPECT_EQ(loadWidgetLayouts(), c.theirsWin ? theirs : (c.haveOurs ? ours : WidgetLayouts()));
        // The log line must appear exactly when their layouts are taken, so an import that keeps
        // ours stays silent about them.
        EXPECT_EQ(readDebugLog().contains(QStringLiteral("APP sync: dispositions de widgets appliquées")), c.theirsWin);
    }
    // The two zero counts leave no trace in the sentence. Counts of 1 use the singular, as in "1
    // mode", and larger ones the plural, as in "3 suggestions".
    EXPECT_EQ(
        DataBackup::summaryText(ImportSummary{0, 1, 0, 2, 1, 3, 1}),
        QStringLiteral(
            "Importé : 1 mode, 2 entrées de dictionnaire, 1 transcription, 3 suggestions, 1 enregistrement d'usage."));
}

} // namespace
