/*
 * Runs the SQLite-backed model store through insert, edit, delete, save, rollback and fetch, and
 * checks both the objects in memory and what reaches the file. Most checks follow one path: a
 * context saves, then a second container on the same path reads the rows afresh, so that the
 * answer comes from disk and not from objects still held. Where the stored form itself matters, a
 * direct connection reads or alters the file beside the store. The file is the state these steps
 * share, and the expected counts rely on each test starting with an empty one.
 */
#include "StoreFixtures.h"
#include "base/AppPaths.h"
#include "base/SqliteDatabase.h"
#include "model/CloudDedupable.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "support/StatementTrace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tirn;
using namespace tirn::test;

namespace {

// A failed fetch is recorded as a test failure and turned into an empty list, so callers can go on
// without checking. EXPECT is used because the ASSERT macros need a function that returns void.
std::vector<std::shared_ptr<Transcription>> fetchAll(ModelContext& context, FetchDescriptor<Transcription> d = {})
{
    auto r = context.fetch<Transcription>(d);
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::vector<std::shared_ptr<Transcription>>{};
}

// What the sqlite3 command-line program sees in the file.
QString sqliteShell(const QString& path, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {path, sql});
    // Output is read after the program ends, or after ten seconds at the latest.
    p.waitForFinished(10000);
    // The program ends its output with a newline; trimming lets "2\n" compare equal to "2".
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The id is an ordinary column, not a unique key: two records with the same id keep two rows, two
// objects and two persistent identifiers. Choosing between such twins is left to the dedup
// functions, which must settle on the same row every time.
TEST(Store, RowsSharingAnIdStayTwoRowsAndTwoObjects)
{
    const QUuid shared = QUuid::createUuid();
    {
        auto container = openStore();
        auto a = dictation(QStringLiteral("premier"));
        auto b = dictation(QStringLiteral("second"));
        a->id = shared;
        b->id = shared;
        container->mainContext().insert(a);
        container->mainContext().insert(b);
        ASSERT_TRUE(container->mainContext().save().has_value());
    }
    // This part runs only where the sqlite3 program is installed. One group of two rows prints a
    // single "2"; two different stored ids would print "1" twice.
    if (!QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) {
        EXPECT_EQ(sqliteShell(storePath(), QStringLiteral("SELECT count(*) FROM Transcription GROUP BY id")),
                  QStringLiteral("2"));
    }

    // Row of the keeper found by the previous run. It is empty in run 0, so the comparison takes
    // place in runs 1 and 2.
    std::optional<qint64> keeperRow;
    for (int run = 0; run < 3; ++run) {
        auto container = openStore();
        FetchDescriptor<Transcription> d;
        d.where = {ColumnMatch::equal(QStringLiteral("id"), shared)};
        // Present the group in a different order each time: the keeper must not depend on it.
        if (run == 1)
            d.sortBy = {SortDescriptor<Transcription>::by(&Transcription::text, SortOrder::reverse)};
        if (run == 2)
            d.sortBy = {SortDescriptor<Transcription>::by(&Transcription::text)};
        auto rows = fetchAll(container->mainContext(), d);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_NE(rows[0].get(), rows[1].get());
        // Sameness goes by the stored row: these two share an id and are still different records.
        EXPECT_FALSE(rows[0]->isSameRecord(*rows[1]));
        EXPECT_NE(rows[0]->persistentModelID(), rows[1]->persistentModelID());
        // The function returns a position in the vector it was given, which changes with the sort
        // order. That is why the runs are compared by row number and not by index.
        const auto keeper = rows[static_cast<size_t>(dedupKeeperIndex(rows))];
        const auto other = rows[keeper == rows[0] ? 1 : 0];
        // The smaller salt key wins. Salts are stored with the rows, so the choice survives
        // reopening the store and does not depend on the order of the fetch.
        EXPECT_LT(dedupSaltKey(keeper->dedupSalt), dedupSaltKey(other->dedupSalt));
        if (keeperRow) {
            EXPECT_EQ(*keeperRow, keeper->persistentModelID().rowID);
        }
        keeperRow = keeper->persistentModelID().rowID;
    }
}

// Fills the fields of one dictation, saves it and compares it with the object a new container
// reads back. A field added to the record should be given a value here too, or its round trip is
// checked only with its default.
TEST(Store, EveryDictationFieldRoundTrips)
{
    // The 876 milliseconds at the end are there on purpose: a store that kept whole seconds would
    // return a different time.
    const QDateTime d = QDateTime::fromMSecsSinceEpoch(1765432109876, Qt::UTC);
    auto t = std::make_shared<Transcription>(QStringLiteral("final"), 12.25, QStringLiteral("Email"),
                                             QStringLiteral("openai"), QStringLiteral("gpt-4o-transcribe"), true, true,
                                             QStringLiteral("brut"), QStringLiteral("après"), QStringLiteral("ia"), 4,
                                             QStringLiteral("work"));
    t->createdAt = d;
    t->userEditedText = QString(); // present and empty is not absent
    t->analyzedAt = d.addSecs(1);
    t->purgedAt = d.addSecs(2);
    t->storedWordCount = 0;
    t->storedCharCount = 9;
    t->offlinePendingAt = d.addSecs(3);
    t->wasMadeOffline = true;
    t->audioFileName = QStringLiteral("a.m4a");
    t->wasSentToComputers = true;
    t->transcriptionSeconds = 1.5;
    t->aiSeconds = 0.125;
    t->transcriptionCostUSD = 0.0003;
    t->aiCostUSD = 1e-7;
    t->fallbackTranscriptionModelUsed = QStringLiteral("failed");
    t->pendingRetryMetaJSON = QStringLiteral("{\"a\":1}");
    t->audioData = QByteArray(); // present and empty
    t->textBeforeTransform = QStringLiteral("avant");
    t->textAfterTransform = QStringLiteral("après");
    t->textTransformDate = d.addSecs(4);
    {
        // The scope drops this container before the next one opens, so the second fetch has to
        // decode the row from the file instead of returning t itself.
        auto container = openStore();
        container->mainContext().insert(t);
        ASSERT_TRUE(container->mainContext().save().has_value());
    }
    auto container = openStore();
    auto rows = fetchAll(container->mainContext());
    ASSERT_EQ(rows.size(), 1u);
    // Comparing encoded values covers all declared columns at once. It can't tell by itself
    // whether encoding turned an empty value into an absent one, as both sides would then change
    // alike, hence the separate checks below.
    EXPECT_EQ(Transcription::recordType().encode(*rows[0]), Transcription::recordType().encode(*t));
    EXPECT_EQ(rows[0]->userEditedText, QString(""));
    EXPECT_TRUE(rows[0]->userEditedText.has_value());
    EXPECT_TRUE(rows[0]->audioData.has_value());
    EXPECT_EQ(rows[0]->storedWordCount, 0);
    EXPECT_EQ(rows[0]->aiCostUSD, 1e-7);
    EXPECT_EQ(rows[0]->createdAt, d);
    // Reading a row must leave nothing to save, or a plain fetch would lead to a write at the next
    // save.
    EXPECT_FALSE(container->mainContext().hasChanges());
}

// On a tie the keeper is whichever record comes first, so both orders return 0. Callers that need
// the same record each time on equal salts must pass the group in a fixed order.
TEST(Store, DedupKeeperOnEqualSaltsIsTheFirstOfTheGroup)
{
    auto a = dictation(QStringLiteral("a"));
    auto b = dictation(QStringLiteral("b"));
    b->dedupSalt = a->dedupSalt;
    EXPECT_EQ(dedupKeeperIndex(std::vector{a, b}), 0);
    EXPECT_EQ(dedupKeeperIndex(std::vector{b, a}), 0);
    // Upper-case text order, which for canonical UUIDs is byte order.
    a->dedupSalt = QUuid::fromString(QStringLiteral("0000000a-0000-0000-0000-000000000000"));
    b->dedupSalt = QUuid::fromString(QStringLiteral("00000009-ffff-0000-0000-000000000000"));
    // The texts first differ at the eighth digit, where "9" sorts before "A", so b wins at index
    // 1. The larger "ffff" further on no longer counts.
    EXPECT_EQ(dedupKeeperIndex(std::vector{a, b}), 1);
}

// Fetches show the store as it would be after a save: pending inserts are included and pending
// deletes are left out, though the file has not changed yet.
TEST(Store, FetchSeesPendingInsertsAndNotPendingDeletes)
{
    auto container = openStore();
    ModelContext& context = container->mainContext();
    auto saved = dictation(QStringLiteral("enregistrée"));
    context.insert(saved);
    ASSERT_TRUE(context.save().has_value());

    auto pending = dictation(QStringLiteral("en attente"));
    context.insert(pending);
    auto rows = fetchAll(context);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], saved); // saved rows first, then pending inserts
    EXPECT_EQ(rows[1], pending);

    context.remove(saved);
    rows = fetchAll(context);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], pending);
    // The count follows the same rule as the fetch: one saved row, less its pending delete, plus
    // one pending insert, gives 1.
    EXPECT_EQ(context.fetchCount<Transcription>().value(), 1);

    // A pending insert that is deleted is never written.
    context.remove(pending);
    EXPECT_TRUE(fetchAll(context).empty());
    ASSERT_TRUE(context.save().has_value());
    // A new container knows nothing of the pending work of the first, so an empty result shows
    // that the delete was written and the cancelled insert was not.
    auto other = openStore();
    EXPECT_TRUE(fetchAll(other->mainContext()).empty());
}

// Deletion is final for an object. Once its row is gone, whether through this context or another
// container, neither an edit nor a new insert may write it again.
TEST(Store, SavingAfterADeleteNeverReinsertsTheRow)
{
    auto container = openStore();
    ModelContext& context = container->mainContext();
    auto record = dictation(QStringLiteral("à supprimer"));
    context.insert(record);
    ASSERT_TRUE(context.save().has_value());
    context.remove(record);
    ASSERT_TRUE(context.save().has_value());
    EXPECT_TRUE(record->isDeleted());

    // Changes and re-inserts of the deleted object go nowhere.
    record->text = QStringLiteral("modifiée après coup");
    // Inserting an object whose deletion was saved does nothing and reports nothing, so the
    // context has no changes afterwards. To store the same content again, make a new object.
    context.insert(record);
    EXPECT_FALSE(context.hasChanges());
    ASSERT_TRUE(context.save().has_value());
    ASSERT_TRUE(context.save().has_value());
    EXPECT_TRUE(fetchAll(context).empty());

    // A row deleted through another container is not brought back by a change made here.
    auto kept = dictation(QStringLiteral("gardée"));
    context.insert(kept);
    ASSERT_TRUE(context.save().has_value());
    auto second = openStore();
    auto there = fetchAll(second->mainContext());
    ASSERT_EQ(there.size(), 1u);
    second->mainContext().remove(there[0]);
    ASSERT_TRUE(second->mainContext().save().has_value());
    kept->text = QStringLiteral("modifiée ici");
    // The changed object no longer has a row to update. The save still succeeds, writes no new
    // row, and marks the object as deleted, which the last check looks at.
    ASSERT_TRUE(context.save().has_value());
    auto third = openStore();
    EXPECT_TRUE(fetchAll(third->mainContext()).empty());
    EXPECT_TRUE(kept->isDeleted());
}

// A context keeps one object per row, so both fetches return the same pointer and an edit through
// one is seen through the other. The later steps add a second container to show when its saves
// reach the objects held here.
TEST(Store, OneObjectPerRowAndChangesAreSaved)
{
    auto container = openStore();
    ModelContext& context = container->mainContext();
    context.insert(dictation(QStringLiteral("un")));
    ASSERT_TRUE(context.save().has_value());
    EXPECT_FALSE(context.hasChanges());

    auto first = fetchAll(context);
    auto again = fetchAll(context);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], again[0]);

    first[0]->text = QStringLiteral("deux");
    first[0]->aiCostUSD = 0.25;
    EXPECT_TRUE(context.hasChanges());
    // An unsaved change is what fetches see and match.
    FetchDescriptor<Transcription> d;
    d.where = {ColumnMatch::equal(QStringLiteral("text"), QStringLiteral("deux"))};
    // The file still says "un" at this point, so matching "deux" requires looking at the unsaved
    // object and not only at the row.
    EXPECT_EQ(fetchAll(context, d).size(), 1u);
    ASSERT_TRUE(context.save().has_value());

    auto other = openStore();
    auto there = fetchAll(other->mainContext());
    ASSERT_EQ(there.size(), 1u);
    EXPECT_EQ(there[0]->text, QStringLiteral("deux"));
    EXPECT_EQ(there[0]->aiCostUSD, 0.25);
    EXPECT_EQ(there[0]->id, first[0]->id);
    EXPECT_EQ(there[0]->createdAt, first[0]->createdAt);
    // Record identity holds across containers: two objects in two contexts count as the same
    // record when they stand for the same row.
    EXPECT_TRUE(there[0]->isSameRecord(*first[0]));

    // The other container's save reaches an unchanged object here; a local change stays.
    there[0]->text = QStringLiteral("trois");
    ASSERT_TRUE(other->mainContext().save().has_value());
    // Called for its effect on the held objects; the returned list is not needed. Fetching brings
    // unchanged objects up to date with the file.
    fetchAll(context);
    EXPECT_EQ(first[0]->text, QStringLiteral("trois"));
    there[0]->modeName = QStringLiteral("Email");
    ASSERT_TRUE(other->mainContext().save().has_value());
    first[0]->text = QStringLiteral("locale");
    fetchAll(context);
    EXPECT_EQ(first[0]->text, QStringLiteral("locale"));
    // The other container changed only modeName and this one only text, yet modeName keeps its old
    // value. An object with unsaved work is left alone as a whole, not merged field by field.
    EXPECT_EQ(first[0]->modeName, QStringLiteral("Normal"));
}

// Covers the three kinds of pending work together: an edit and a delete on the same saved object,
// and a new insert. The rollback also restores the old text inside the object the caller already
// holds.
TEST(Store, RollbackForgetsPendingWork)
{
    auto container = openStore();
    ModelContext& context = container->mainContext();
    auto saved = dictation(QStringLiteral("gardée"));
    context.insert(saved);
    ASSERT_TRUE(context.save().has_value());
    saved->text = QStringLiteral("changée");
    context.remove(saved);
    context.insert(dictation(QStringLiteral("nouvelle")));
    context.rollback();
    EXPECT_FALSE(context.hasChanges());
    EXPECT_FALSE(saved->isDeleted());
    EXPECT_EQ(saved->text, QStringLiteral("gardée"));
    // Only the saved record is left; the pending "nouvelle" would have made it two.
    EXPECT_EQ(fetchAll(context).size(), 1u);
}

TEST(Store, SortLimitAndPredicate)
{
    auto container = openStore();
    ModelContext& context = container->mainContext();
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    for (int i = 0; i < 5; ++i) {
        auto t = dictation(QStringLiteral("n%1").arg(i));
        t->createdAt = base.addSecs(i * 60);
        // Odd numbers are purged, so n1 and n3 carry a date while n0, n2 and n4 stay null.
        if (i % 2)
            t->purgedAt = base;
        context.insert(t);
    }
    ASSERT_TRUE(context.save().has_value());
    // Fetching through another container makes the rows come from the file, not from the objects
    // just inserted.
    auto other = openStore();
    FetchDescriptor<Transcription> d;
    d.where = {ColumnMatch::isNull(QStringLiteral("purgedAt"))};
    d.sortBy = {SortDescriptor<Transcription>::by(&Transcription::createdAt, SortOrder::reverse)};
    // The limit applies after the filter and the sort: n4, n2, n0 are the matches from newest to
    // oldest, and the first two are kept.
    d.fetchLimit = 2;
    auto rows = fetchAll(other->mainContext(), d);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->text, QStringLiteral("n4"));
    EXPECT_EQ(rows[1]->text, QStringLiteral("n2"));
    EXPECT_EQ(rows[0]->createdAt, base.addSecs(240));

    FetchDescriptor<Transcription> p;
    p.predicate = [](const Transcription& t) { return t.isPurged(); };
    p.sortBy = {SortDescriptor<Transcription>::by(&Transcription::text)};
    // The offset counts rows that passed the predicate. Of n1 and n3 it skips n1 and leaves n3;
    // skipping a row before the predicate ran would have dropped n0 and left both.
    p.fetchOffset = 1;
    rows = fetchAll(other->mainContext(), p);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->text, QStringLiteral("n3"));
}

TEST(Store, SaveSignalNamesTheChangedTypes)
{
    auto container = openStore();
    QList<QStringList> spy;
    // Connected without a receiver object, the lambda runs directly when the signal is emitted, so
    // the count can be read right after a save with no event loop.
    QObject::connect(container.get(), &ModelContainer::didSave, [&spy](const QStringList& types) { spy << types; });
    // A save with nothing pending succeeds but announces nothing, which spares listeners a
    // needless reload.
    ASSERT_TRUE(container->mainContext().save().has_value());
    EXPECT_EQ(spy.count(), 0);
    container->mainContext().insert(dictation(QStringLiteral("x")));
    ASSERT_TRUE(container->mainContext().save().has_value());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0), QStringList{QStringLiteral("Transcription")});
    // A context made by the container announces through it too.
    auto context = container->makeContext();
    auto rows = context->fetch<Transcription>().value();
    rows[0]->text = QStringLiteral("y");
    ASSERT_TRUE(context->save().has_value());
    EXPECT_EQ(spy.count(), 2);
}

TEST(Store, AudioDataLivesOutsideTheRow)
{
    // The 200003 bytes end in a recognisable "fin", so audio cut short on the way to or from the
    // file would not compare equal.
    const QByteArray audio = QByteArray(200000, '\x5a') + QByteArray("fin");
    auto container = openStore();
    ModelContext& context = container->mainContext();
    auto t = dictation(QStringLiteral("avec audio"));
    t->audioData = audio;
    context.insert(t);
    ASSERT_TRUE(context.save().has_value());

    const QDir external(ModelContainer::externalDataDir(storePath()));
    const QStringList files = external.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    auto raw = SqliteDatabase::open(storePath());
    ASSERT_TRUE(raw.has_value());
    // A direct connection shows the column as it is stored. The context would replace the file
    // name with the audio it points to.
    auto rows = (*raw)->query(QStringLiteral("SELECT audioData, length(audioData) FROM Transcription"));
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(std::get<QString>(rows->front()[0]), files.front()); // the row holds only the file's name

    auto other = openStore();
    auto loaded = fetchAll(other->mainContext());
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->audioData, audio);

    // A purge takes the audio with it.
    loaded[0]->purgeContent(QStringLiteral("test"), QStringLiteral("StoreTest.cpp"));
    ASSERT_TRUE(other->mainContext().save().has_value());
    // Saving the purge must remove the external file as well as clear the column, or the audio
    // would stay on disk with no row naming it.
    EXPECT_TRUE(external.entryList(QDir::Files).isEmpty());
    rows = (*raw)->query(QStringLiteral("SELECT audioData FROM Transcription"));
    EXPECT_TRUE(isNull(rows->front()[0]));
}

TEST(Store, ExternalNameFromAnotherWriterIsNotFollowed)
{
    {
        auto container = openStore();
        container->mainContext().insert(dictation(QStringLiteral("x")));
        ASSERT_TRUE(container->mainContext().save().has_value());
    }
    QFile secret(QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("secret.bin")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    // The container above has gone out of scope, so the next one meets the altered column on its
    // first read.
    auto raw = SqliteDatabase::open(storePath());
    ASSERT_TRUE(
        (*raw)
            ->execute(QStringLiteral("UPDATE Transcription SET audioData = ?"), {QStringLiteral("../secret.bin")})
            .has_value());
    auto container = openStore();
    auto rows = fetchAll(container->mainContext());
    ASSERT_EQ(rows.size(), 1u);
    // A name that leads out of the external directory yields absent audio. The fetch itself does
    // not fail, so one bad value does not hide the row.
    EXPECT_FALSE(rows[0]->audioData.has_value());
}

TEST(Store, ValuesNeverBecomeSqlText)
{
    // Holds quotes, a statement and a comment mark, plus the word "marqueur", which the check
    // below looks for in the traced SQL.
    const QString marker = QStringLiteral("x'); DROP TABLE Transcription; -- \"marqueur\"");
    auto container = openStore();
    // The trace starts before the first insert, so the insert, update, select and delete below all
    // run while it listens.
    test::StatementTrace trace(container->database(0).handle());
    const QStringList& statements = trace.statements;
    ModelContext& context = container->mainContext();
    auto t = dictation(marker);
    t->modeName = marker;
    context.insert(t);
    ASSERT_TRUE(context.save().has_value());
    t->userEditedText = marker + marker;
    ASSERT_TRUE(context.save().has_value());
    FetchDescriptor<Transcription> d;
    d.where = {ColumnMatch::equal(QStringLiteral("modeName"), marker)};
    auto rows = fetchAll(context, d);
    ASSERT_EQ(rows.size(), 1u);
    context.remove(rows[0]);
    ASSERT_TRUE(context.save().has_value());
    trace.stop();

    // Without this check an empty trace would let the loop pass without having looked at a single
    // statement.
    ASSERT_FALSE(statements.isEmpty());
    for (const QString& s : statements) {
        EXPECT_FALSE(s.contains(QStringLiteral("marqueur"))) << s.toStdString();
        EXPECT_FALSE(s.contains(t->id.toString(QUuid::WithoutBraces).toUpper())) << s.toStdString();
    }
    // Unknown columns are refused, not passed into SQL.
    FetchDescriptor<Transcription> bad;
    // SQL parameters can stand for values but not for column names, so a name has to be checked
    // against the declared columns. An unknown one makes the fetch return an error.
    bad.where = {ColumnMatch::equal(QStringLiteral("text; DROP TABLE x"), QStringLiteral("a"))};
    EXPECT_FALSE(context.fetch<Transcription>(bad).has_value());
}

// A record declaration that grows a column between two versions of the program.
struct EvolvingV1 : PersistentModel {
    // The function-local static is built on first use and then shared, so the container and every
    // object refer to the same description.
    static const RecordType& recordType()
    {
        static const RecordType type = RecordType::define<EvolvingV1>(
            "Evolving", {column("id", &EvolvingV1::id, ColumnOption::indexed), column("name", &EvolvingV1::name)});
        return type;
    }
    // Lets code that holds only a PersistentModel find the columns of the actual type.
    const RecordType& modelType() const override { return recordType(); }
    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("v1");
};
// Declares the same record name, "Evolving", as the struct above. That name is what makes both
// declarations use one table.
struct EvolvingV2 : PersistentModel {
    static const RecordType& recordType()
    {
        static const RecordType type =
            RecordType::define<EvolvingV2>("Evolving",
                                           {column("id", &EvolvingV2::id, ColumnOption::indexed),
                                            column("name", &EvolvingV2::name), column("weight", &EvolvingV2::weight)});
        return type;
    }
    const RecordType& modelType() const override { return recordType(); }
    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("v2");
    // This initial value is also what rows saved before the column existed will read, so changing
    // it changes how old rows appear.
    qint64 weight = 7;
};

TEST(Store, ColumnsAddedLaterReadTheirDefaults)
{
    const QString path = storePath(QStringLiteral("evolving.store"));
    {
        auto v1 =
            ModelContainer::open({StoreConfiguration{QStringLiteral("e"), path, {&EvolvingV1::recordType()}, {}}});
        ASSERT_TRUE(v1.has_value());
        auto r = std::make_shared<EvolvingV1>();
        r->name = QStringLiteral("ancien");
        (*v1)->mainContext().insert(r);
        ASSERT_TRUE((*v1)->mainContext().save().has_value());
    }
    // Opening with the wider declaration is enough to bring the table up to date; no separate
    // migration step is called.
    auto v2 = ModelContainer::open({StoreConfiguration{QStringLiteral("e"), path, {&EvolvingV2::recordType()}, {}}});
    ASSERT_TRUE(v2.has_value());
    auto rows = (*v2)->mainContext().fetch<EvolvingV2>().value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->name, QStringLiteral("ancien"));
    EXPECT_EQ(rows[0]->weight, 7);
    // Filling in the default for an old row does not count as an edit, so merely reading old data
    // leaves nothing to save.
    EXPECT_FALSE((*v2)->mainContext().hasChanges());
    EXPECT_EQ((*v2)->database(0).userVersion().value(), ModelContainer::schemaVersion);
    auto mode = (*v2)->database(0).query(QStringLiteral("PRAGMA journal_mode"));
    EXPECT_EQ(std::get<QString>(mode->front().front()), QStringLiteral("wal"));
}

TEST(Store, TwoConfigurationsKeepTheirTypesInTheirOwnFiles)
{
    const QString a = storePath(QStringLiteral("a.store"));
    const QString b = storePath(QStringLiteral("b.store"));
    auto container =
        ModelContainer::open({StoreConfiguration{QStringLiteral("a"), a, {&Transcription::recordType()}, {}},
                              StoreConfiguration{QStringLiteral("b"), b, {&EvolvingV2::recordType()}, {}}});
    ASSERT_TRUE(container.has_value());
    ModelContext& context = (*container)->mainContext();
    context.insert(dictation(QStringLiteral("t")));
    context.insert(std::make_shared<EvolvingV2>());
    // One save covers both files: each object goes to the database whose configuration lists its
    // type.
    ASSERT_TRUE(context.save().has_value());
    auto rawA = SqliteDatabase::open(a);
    auto rawB = SqliteDatabase::open(b);
    EXPECT_EQ(std::get<qint64>((*rawA)->query(QStringLiteral("SELECT count(*) FROM Transcription"))->front()[0]), 1);
    EXPECT_EQ(std::get<qint64>((*rawB)->query(QStringLiteral("SELECT count(*) FROM Evolving"))->front()[0]), 1);
    // The query fails because the table was never created in this file, which is stronger than
    // finding it empty.
    EXPECT_FALSE((*rawA)->query(QStringLiteral("SELECT count(*) FROM Evolving")).has_value());

    // A type the container does not hold is an error, not a silent loss.
    auto narrow = openStore(storePath(QStringLiteral("c.store")));
    narrow->mainContext().insert(std::make_shared<EvolvingV2>());
    EXPECT_FALSE(narrow->mainContext().save().has_value());
    EXPECT_FALSE(narrow->mainContext().fetch<EvolvingV2>().has_value());
}

// A journal of saved changes kept in the store file itself.
class TableJournal : public ChangeJournal {
public:
    // Stays in force until the caller clears it: record() does not reset it, so each save fails
    // while it is true.
    bool failNext = false;
    // IF NOT EXISTS lets the same file be opened again without losing the entries already written.
    Expected<void, StoreError> prepare(SqliteDatabase& db) override
    {
        return db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS journal (kind INTEGER, type TEXT, row INTEGER)"));
    }
    // Writes one entry per change through the database handed in, which is the one being saved.
    // The entries can thus be kept or undone together with the rows.
    Expected<void, StoreError> record(SqliteDatabase& db, const StoreChangeSet& changes) override
    {
        if (failNext)
            return unexpected(StoreError{StoreError::Code::saveFailed, 0, QStringLiteral("journal refused")});
        for (const auto& c : changes.changes) {
            // Stops at the first failed insert and passes the error on. Entries already written in
            // this call are not removed here; cancelling the save has to undo them.
            if (auto r = db.execute(QStringLiteral("INSERT INTO journal VALUES (?, ?, ?)"),
                                    {qint64(c.kind), c.type->name(), c.rowID});
                !r)
                return r;
        }
        return {};
    }
};

TEST(Store, ChangeJournalIsWrittenWithTheSave)
{
    auto journal = std::make_shared<TableJournal>();
    auto opened = ModelContainer::open(
        {StoreConfiguration{QStringLiteral("j"), storePath(), {&Transcription::recordType()}, journal}});
    ASSERT_TRUE(opened.has_value());
    auto container = *opened;
    ModelContext& context = container->mainContext();
    auto t = dictation(QStringLiteral("a"));
    context.insert(t);
    ASSERT_TRUE(context.save().has_value());
    t->text = QStringLiteral("b");
    ASSERT_TRUE(context.save().has_value());
    // Queries the table anew at each call, so the same lambda can be used before and after every
    // save.
    auto count = [&] {
        return std::get<qint64>(
            container->database(0).query(QStringLiteral("SELECT count(*) FROM journal"))->front()[0]);
    };
    EXPECT_EQ(count(), 2);

    // A journal failure cancels the whole save: nothing written, the change still pending.
    journal->failNext = true;
    context.remove(t);
    EXPECT_FALSE(context.save().has_value());
    EXPECT_EQ(count(), 2);
    EXPECT_TRUE(context.hasChanges());
    // Opened without the journal, this container shows what the file holds after the refused save:
    // the row is still there.
    auto other = openStore();
    EXPECT_EQ(fetchAll(other->mainContext()).size(), 1u);
    journal->failNext = false;
    ASSERT_TRUE(context.save().has_value());
    // One insert, one update and one delete make 3; the refused attempt left no entry.
    EXPECT_EQ(count(), 3);
    // This container already holds an object for the row, and its next fetch must still leave it
    // out now that the row is gone.
    EXPECT_TRUE(fetchAll(other->mainContext()).empty());
}

TEST(Store, ADamagedFileFailsToOpen)
{
    // Opening a QFile for writing does not create missing directories, so the folder has to exist
    // first.
    QDir().mkpath(AppPaths::appSupportDir());
    QFile f(storePath(QStringLiteral("damaged.store")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bytes do not begin with the header SQLite expects, so the file can't be taken for an
    // empty or new database.
    f.write(QByteArray(8192, 'x'));
    f.close();
    auto container = ModelContainer::open(
        {StoreConfiguration{QStringLiteral("d"), f.fileName(), {&Transcription::recordType()}, {}}});
    ASSERT_FALSE(container.has_value());
    // SQLite reads a file only when it first needs its content, so the damage may surface after
    // the connection is made. It must still be reported as a failure to open.
    EXPECT_EQ(container.error().code, StoreError::Code::openFailed);
    EXPECT_FALSE(container.error().localizedDescription().isEmpty());
}

} // namespace
