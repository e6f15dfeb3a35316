/*
 * Checks that the answers a context gets through SQL are those of a plain fetch of every object
 * that is then filtered, sorted and cut in memory. A fixed generator fills the store, a table of
 * descriptors covers conditions, sorts, limits and predicates, and one comparison runs them on
 * stored rows, on unsaved changes, after a save and in a second container. The other tests look at
 * what such a comparison cannot show: bound values, objects let go, search text rebuilt on
 * opening, the indexes for short and long needles, and the upgrade of an older file.
 */
#include "base/AppPaths.h"
#include "base/SqliteDatabase.h"
#include "model/Transcription.h"
#include "model/store/FetchQuery.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "support/StatementTrace.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

QString queryStorePath(const QString& name)
{
    return QDir(AppPaths::appSupportDir()).filePath(name);
}

std::shared_ptr<ModelContainer> openQueryStore(const QString& path)
{
    auto container =
        ModelContainer::open({StoreConfiguration{QStringLiteral("test"), path, {&Transcription::recordType()}, {}}});
    EXPECT_TRUE(container.has_value()) << (container ? "" : container.error().localizedDescription().toStdString());
    return container ? *container : nullptr;
}

const QDateTime queryBase = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);

// The fields follow from i alone, apart from the id. For i = 7 the text is "réunion fournisseur
// 7", the duration 1 + 49 % 11 = 6, the mode "Email" and the date seven hours after the base; the
// record is live and has no category.
std::shared_ptr<Transcription> queryDictation(int i)
{
    static const QString texts[] = {QStringLiteral("Café crème au bureau"), QStringLiteral("réunion fournisseur"),
                                    QStringLiteral("CAFE du matin"),        QStringLiteral("note rapide"),
                                    QStringLiteral("Élan retrouvé"),        QStringLiteral("")};
    static const QString modes[] = {QStringLiteral("Normal"), QStringLiteral("Email"), QStringLiteral("Notes")};
    auto t = std::make_shared<Transcription>(texts[i % 6] + QStringLiteral(" %1").arg(i), 1.0 + (i * 7 % 11),
                                             modes[i % 3], QStringLiteral("groq"), QStringLiteral("whisper"), false);
    // Dates repeat so that ties fall back on the fetch order.
    t->createdAt = queryBase.addSecs(qint64(i % 17) * 3600);
    if (i % 5 == 0)
        t->purgedAt = queryBase;
    if (i % 4 == 1)
        t->categoryRaw = QStringLiteral("email");
    else if (i % 4 == 2)
        t->categoryRaw = QStringLiteral("note");
    return t;
}

using Rows = std::vector<std::shared_ptr<Transcription>>;

// The fetch as it used to be done: every object in memory, filtered, sorted, cut.
Rows inMemory(ModelContext& context, const FetchDescriptor<Transcription>& d)
{
    // A fetch without conditions gives the rows in fetch order, pending inserts and changes
    // included.
    Rows all = context.fetch<Transcription>().value();
    Rows kept;
    for (auto& t : all) {
        if (FetchQuery::matches(Transcription::recordType(), *t, d.where) && (!d.predicate || d.predicate(*t)))
            kept.push_back(t);
    }
    // The sort has to be stable, so that rows equal on all keys stay in fetch order, as the SQL
    // answer must also have them.
    std::stable_sort(kept.begin(), kept.end(), [&](const auto& a, const auto& b) {
        for (const auto& key : d.sortBy) {
            // The first key that tells the two rows apart decides; later keys count only on ties.
            if (const int c = key.compare(*a, *b); c != 0)
                return c < 0;
        }
        return false;
    });
    // A negative offset counts as 0, and one beyond the end leaves nothing.
    const auto offset = std::min<size_t>(size_t(std::max<qsizetype>(d.fetchOffset, 0)), kept.size());
    kept.erase(kept.begin(), kept.begin() + qsizetype(offset));
    // The limit applies to what the offset left. Zero keeps no row, whereas an absent limit keeps
    // them all.
    if (d.fetchLimit && size_t(*d.fetchLimit) < kept.size())
        kept.resize(size_t(*d.fetchLimit));
    return kept;
}

using Sort = SortDescriptor<Transcription>;

struct Case {
    const char* name;
    FetchDescriptor<Transcription> descriptor;
};

std::vector<Case> cases()
{
    // Dates repeat every 17 records, so a sort on this key alone leaves ties in a store of 60.
    const auto newest = Sort::by(&Transcription::createdAt, SortOrder::reverse);
    std::vector<Case> list;
    auto add = [&list](const char* name, std::vector<ColumnMatch> where, std::vector<Sort> sort,
                       std::optional<qsizetype> limit = {}, qsizetype offset = 0,
                       std::function<bool(const Transcription&)> predicate = {}) {
        FetchDescriptor<Transcription> d;
        d.where = std::move(where);
        d.sortBy = std::move(sort);
        d.fetchLimit = limit;
        d.fetchOffset = offset;
        d.predicate = std::move(predicate);
        list.push_back({name, d});
    };
    add("five newest live", {ColumnMatch::isNull(QStringLiteral("purgedAt"))}, {newest}, 5);
    add("every live newest first", {ColumnMatch::isNull(QStringLiteral("purgedAt"))}, {newest});
    // A second page: of the email rows, oldest first, two are skipped and three are taken.
    add("category page", {ColumnMatch::equal(QStringLiteral("categoryRaw"), QStringLiteral("email"))},
        {Sort::by(&Transcription::createdAt)}, 3, 2);
    add("date range by duration then text",
        {ColumnMatch::between(QStringLiteral("createdAt"), queryBase.addSecs(3 * 3600), queryBase.addSecs(9 * 3600))},
        {Sort::by(&Transcription::duration, SortOrder::reverse), Sort::by(&Transcription::text)});
    add("open ranges",
        {ColumnMatch::greaterOrEqual(QStringLiteral("createdAt"), queryBase.addSecs(2 * 3600)),
         ColumnMatch::less(QStringLiteral("createdAt"), queryBase.addSecs(12 * 3600)),
         ColumnMatch::lessOrEqual(QStringLiteral("duration"), 8.0)},
        {newest}, 6);
    // The predicate is a C++ function that SQL cannot run, so offset and limit must count the rows
    // it lets through and not those the duration condition found.
    add("predicate after the conditions", {ColumnMatch::greater(QStringLiteral("duration"), 3.0)}, {newest}, 4, 1,
        [](const Transcription& t) { return t.text.size() % 2 == 1; });
    add("modes in a list, fetch order",
        {ColumnMatch::in(QStringLiteral("modeName"),
                         std::vector<QString>{QStringLiteral("Email"), QStringLiteral("Notes")})},
        {}, 7);
    // An unaccented needle has to find both "Café crème au bureau" and "CAFE du matin".
    add("search ignoring case and accents", {ColumnMatch::contains(QStringLiteral("text"), QStringLiteral("cafe"))},
        {newest});
    add("search with an accent in the needle", {ColumnMatch::contains(QStringLiteral("text"), QStringLiteral("ÉLAN"))},
        {}, 2);
    // The same column is named twice, so a row matching on both still has to appear once.
    add("search over several columns",
        {ColumnMatch::containsInAny({QStringLiteral("text"), QStringLiteral("text")}, QStringLiteral("CAFE"))},
        {newest});
    // The key is computed from the object and names no column, so SQL cannot order by it.
    add("computed sort key", {}, {Sort::byKey([](const Transcription& t) { return t.text.size(); })}, 3, 1);
    // SQLite accepts OFFSET only after a LIMIT, so an offset on its own is a case apart.
    add("offset only", {}, {}, std::nullopt, 10);
    add("optional key then date", {ColumnMatch::isNotNull(QStringLiteral("categoryRaw"))},
        {Sort::by(&Transcription::categoryRaw, SortOrder::reverse), newest}, 9);
    // Ascending order puts absent values first, as both std::optional and SQLite do. The id then
    // settles ties between equal categories.
    add("absent optionals first", {}, {Sort::by(&Transcription::categoryRaw), Sort::by(&Transcription::id)}, 8);
    add("nothing matches", {ColumnMatch::equal(QStringLiteral("modeName"), QStringLiteral("Inconnu"))}, {newest}, 5);
    // Zero must mean no rows and must not be taken for "no limit".
    add("limit zero", {}, {newest}, 0);
    return list;
}

// Runs the whole table of cases on one context. A failed ASSERT leaves this function but not the
// calling test, so the later stages still run.
void expectAgrees(ModelContext& context, const char* when)
{
    for (const auto& c : cases()) {
        SCOPED_TRACE(std::string(c.name) + " / " + when);
        // These rows stay held during the fetch below, and a context keeps one object per row, so
        // the two results can be compared pointer by pointer.
        const Rows expected = inMemory(context, c.descriptor);
        auto fetched = context.fetch(c.descriptor);
        ASSERT_TRUE(fetched.has_value());
        // Sizes are settled first, since the loop indexes the fetched rows by the expected count.
        ASSERT_EQ(fetched->size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ((*fetched)[i], expected[i]) << "at " << i;
        // The count and the sum cover the rows left by offset and limit, not everything that
        // matches the conditions.
        EXPECT_EQ(context.fetchCount(c.descriptor).value(), qsizetype(expected.size()));
        double total = 0;
        for (const auto& t : expected)
            total += t->duration;
        EXPECT_DOUBLE_EQ(context.fetchSum(c.descriptor, QStringLiteral("duration")).value(), total);
    }
}

TEST(StoreQuery, SqlAnswersAgreeWithTheInMemoryFetch)
{
    const QString path = queryStorePath(QStringLiteral("query.store"));
    {
        auto writer = openQueryStore(path);
        for (int i = 0; i < 60; ++i)
            writer->mainContext().insert(queryDictation(i));
        ASSERT_TRUE(writer->mainContext().save().has_value());
    }
    // A new container starts with no objects in memory, so the rows really come from the file.
    auto container = openQueryStore(path);
    ModelContext& context = container->mainContext();
    expectAgrees(context, "stored rows only");

    // Unsaved work: a change that makes a row match, one that makes a row stop matching,
    // a change of sort key, a delete and two inserts.
    auto all = context.fetch<Transcription>().value();
    all[0]->purgedAt.reset(); // was purged: now live
    // The generated dates end 16 hours after the base, so this row becomes the newest one.
    all[0]->createdAt = queryBase.addSecs(100 * 3600);
    all[3]->purgedAt = queryBase;                   // was live: now purged
    all[1]->categoryRaw = QStringLiteral("note");   // was email
    all[2]->text = QStringLiteral("un CAFÉ serré"); // now found by the search
    // Generated durations end at 11, so 42 leads any longest-first sort that includes this row.
    all[6]->duration = 42;
    context.remove(all[7]);
    auto inserted = queryDictation(61);
    inserted->text = QStringLiteral("Café noir");
    inserted->createdAt = queryBase.addSecs(5 * 3600);
    context.insert(inserted);
    context.insert(queryDictation(62));
    // With these pointers gone, the pending changes have to be kept alive by the context itself.
    all.clear();
    expectAgrees(context, "with unsaved changes");

    ASSERT_TRUE(context.save().has_value());
    expectAgrees(context, "after the save");
    // This container has seen none of the earlier objects and can answer only from what was
    // written.
    auto fresh = openQueryStore(path);
    expectAgrees(fresh->mainContext(), "in another container");
}

TEST(StoreQuery, ValuesOfRangesListsAndSearchesAreBound)
{
    auto container = openQueryStore(queryStorePath(QStringLiteral("bound.store")));
    test::StatementTrace trace(container->database(0).handle());
    // A value with a quote and a statement of its own: pasted into the SQL it would change its
    // meaning, and its first word is easy to look for in the trace.
    const QString marker = QStringLiteral("marqueur'); DROP TABLE Transcription; --");
    FetchDescriptor<Transcription> d;
    d.where = {ColumnMatch::contains(QStringLiteral("text"), marker),
               ColumnMatch::in(QStringLiteral("modeName"), std::vector<QString>{marker}),
               ColumnMatch::between(QStringLiteral("modeName"), marker, marker + marker)};
    EXPECT_TRUE(container->mainContext().fetch(d).has_value());
    EXPECT_TRUE(container->mainContext().fetchCount(d).has_value());
    trace.stop();
    // Without this check the loop below would pass on an empty trace.
    ASSERT_FALSE(trace.statements.isEmpty());
    for (const QString& s : trace.statements)
        EXPECT_FALSE(s.contains(QStringLiteral("marqueur"))) << s.toStdString();

    // A search on a column that keeps no folded copy is refused rather than scanned.
    FetchDescriptor<Transcription> unsearchable;
    unsearchable.where = {ColumnMatch::contains(QStringLiteral("modeName"), QStringLiteral("a"))};
    EXPECT_FALSE(container->mainContext().fetch(unsearchable).has_value());
}

TEST(StoreQuery, ReadingManyRowsLeavesNothingBehind)
{
    const QString path = queryStorePath(QStringLiteral("lean.store"));
    auto container = openQueryStore(path);
    ModelContext& context = container->mainContext();
    for (int i = 0; i < 300; ++i)
        context.insert(queryDictation(i));
    ASSERT_TRUE(context.save().has_value());

    // A second context, so that the objects inserted through the main one do not count in its
    // registrations.
    auto reader = container->makeContext();
    {
        auto rows = reader->fetch<Transcription>().value();
        EXPECT_EQ(rows.size(), 300u);
        EXPECT_EQ(reader->registeredCount(), 300u);
    }
    // Leaving the scope dropped the last pointers, and the context let go of all 300 entries with
    // them.
    EXPECT_EQ(reader->registeredCount(), 0u);
    EXPECT_FALSE(reader->hasChanges());

    // An object changed and let go before the save is still saved, once.
    FetchDescriptor<Transcription> newest;
    // Several rows share the newest date. Each text ends in its own number, so the second key
    // makes the choice the same every time.
    newest.sortBy = {Sort::by(&Transcription::createdAt, SortOrder::reverse), Sort::by(&Transcription::text)};
    newest.fetchLimit = 1;
    QUuid changedID;
    {
        auto one = reader->fetch(newest).value();
        ASSERT_EQ(one.size(), 1u);
        one[0]->userEditedText = QStringLiteral("corrigée");
        changedID = one[0]->id;
    }
    EXPECT_TRUE(reader->hasChanges());
    // An unchanged object would be gone by now; the unsaved edit makes the context hold on to this
    // one.
    EXPECT_EQ(reader->registeredCount(), 1u);
    FetchDescriptor<Transcription> edited;
    edited.where = {ColumnMatch::isNotNull(QStringLiteral("userEditedText"))};
    // The edit is not in the file yet, so the count has to take pending changes into account.
    EXPECT_EQ(reader->fetchCount(edited).value(), 1);
    ASSERT_TRUE(reader->save().has_value());
    // Once written, the object has nothing left to protect and is released.
    EXPECT_EQ(reader->registeredCount(), 0u);
    EXPECT_FALSE(reader->hasChanges());

    auto other = openQueryStore(path);
    auto saved = other->mainContext().fetch(edited).value();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]->id, changedID);
    EXPECT_EQ(saved[0]->userEditedText, QStringLiteral("corrigée"));

    // A held object stays one object per row.
    auto held = reader->fetch(newest).value();
    // The pointers are compared, not the values: while held is alive, a second fetch must hand
    // back the same object.
    EXPECT_EQ(reader->fetch(newest).value().front(), held.front());
}

TEST(StoreQuery, SearchTextIsRebuiltWhenMissingOrMadeByOtherRules)
{
    const QString path = queryStorePath(QStringLiteral("fold.store"));
    {
        auto container = openQueryStore(path);
        auto t = queryDictation(0);
        t->text = QStringLiteral("Crème brûlée");
        container->mainContext().insert(t);
        ASSERT_TRUE(container->mainContext().save().has_value());
    }
    FetchDescriptor<Transcription> search;
    // Needle and text differ in both accents and case, so the search succeeds only through the
    // folded copy.
    search.where = {ColumnMatch::contains(QStringLiteral("text"), QStringLiteral("creme BRULEE"))};
    const QString folded = RecordType::foldedColumn(QStringLiteral("text"));
    // Emptied by a writer that does not keep it; gone, as when the folding rules change.
    const QString damages[] = {
        QStringLiteral("UPDATE Transcription SET %1 = NULL").arg(folded),
        // An older file has neither the column nor its trigram index.
        QStringLiteral("DROP TRIGGER %2_insert; DROP TRIGGER %2_delete; DROP TRIGGER %2_update; DROP TABLE %2; "
                       "DROP INDEX %2_tail1; DROP INDEX %2_tail2; "
                       "DROP INDEX Transcription_pk_text_missing; ALTER TABLE Transcription DROP COLUMN %1")
            .arg(folded, Transcription::recordType().searchIndexTable(QStringLiteral("text")))};
    // The second damage drops triggers and indexes before the column, because SQLite refuses to
    // drop a column they still use. It also needs the repair made after the first one, since it
    // drops objects that must exist.
    for (const QString& damage : damages) {
        SCOPED_TRACE(damage.toStdString());
        {
            // The file is damaged over a raw connection while no container is open, so the repair
            // has to come from the next opening.
            auto raw = SqliteDatabase::open(path);
            ASSERT_TRUE(raw.has_value());
            ASSERT_TRUE((*raw)->exec(damage).has_value());
        }
        auto container = openQueryStore(path);
        EXPECT_EQ(container->mainContext().fetchCount(search).value(), 1);
    }
}

// Needles of three characters or more go through the trigram index, shorter ones through the
// rows; both agree with the in-memory check, and the index follows every insert, change and delete.
TEST(StoreQuery, SearchesThroughTheTrigramIndexFollowEveryWrite)
{
    auto container = openQueryStore(queryStorePath(QStringLiteral("trigram.store")));
    ModelContext& context = container->mainContext();
    auto a = queryDictation(0);
    a->text = QStringLiteral("Le « Café » de l'Œuvre, dit \"chez Zoé\"");
    auto b = queryDictation(1);
    b->text = QStringLiteral("Thé vert");
    context.insert(a);
    context.insert(b);
    ASSERT_TRUE(context.save().has_value());
    auto count = [&](const QString& needle) {
        FetchDescriptor<Transcription> d;
        d.where = {ColumnMatch::contains(QStringLiteral("text"), needle)};
        // A new context holds no objects, so the count comes from the stored rows and their index.
        // A failed count gives -1, which no case expects.
        ModelContext fresh(*container);
        return fresh.fetchCount(d).value_or(-1);
    };
    struct Case {
        const char* needle;
        qsizetype found;
    };
    // Quotes and apostrophes are matched as plain characters, not as search syntax. "é" is found
    // in both texts because it folds to "e", and "the v" shows that a match may run across a
    // space.
    const Case cases[] = {{"cafe", 1}, {"CAFÉ »", 1}, {"l'œuvre", 1}, {"\"chez zoe\"", 1}, {"zo", 1},
                          {"é", 2},    {"the v", 1},  {"e v", 1},     {"vert!", 0},        {"c\"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(count(QString::fromUtf8(c.needle)), c.found) << c.needle;

    a->text = QStringLiteral("Autre chose");
    ASSERT_TRUE(context.save().has_value());
    // The old text must leave the index when the new one enters it, or "cafe" would still find
    // this row.
    EXPECT_EQ(count(QStringLiteral("cafe")), 0);
    EXPECT_EQ(count(QStringLiteral("autre")), 1);
    context.remove(b);
    ASSERT_TRUE(context.save().has_value());
    EXPECT_EQ(count(QStringLiteral("vert")), 0);
}

// A needle of one or two characters that few rows hold is looked up in the trigrams it
// begins and in the indexed last characters of each text; a common one is looked for in the
// rows. Either way the rows found, their order and their count are those of the in-memory check.
TEST(StoreQuery, ShortNeedlesFindTheRowsTheInMemoryCheckFinds)
{
    auto container = openQueryStore(queryStorePath(QStringLiteral("short.store")));
    ModelContext& context = container->mainContext();
    // The needle sits alone, at the start, inside and at the end. In "azb" the only trigram begins
    // with "a", so "z" can be found only through the last two characters, "zb". The empty text
    // must match no needle.
    const QString texts[] = {QStringLiteral("z"),   QStringLiteral("zw"),           QStringLiteral("abzw"),
                             QStringLiteral("azb"), QStringLiteral("Zwei Brücken"), QStringLiteral("x\"y"),
                             QStringLiteral("ÿz"),  QStringLiteral("aZ"),           QStringLiteral("Ÿ"),
                             QStringLiteral("q"),   QStringLiteral("qq q"),         QString()};
    int i = 0;
    for (const QString& text : texts) {
        auto t = queryDictation(i++);
        // Replaces the generated text entirely, while the date, mode and purge mark still follow
        // from the number.
        t->text = text;
        context.insert(t);
    }
    // Enough newest rows holding "e" that it counts as common.
    for (int filler = 0; filler < 150; ++filler) {
        auto t = queryDictation(i++);
        t->text = QStringLiteral("remplissage %1").arg(filler);
        context.insert(t);
    }
    ASSERT_TRUE(context.save().has_value());

    // Folding makes pairs here: "ü" and "u" must find the same rows, and "é" becomes the common
    // "e". "zz" is held by no text, so its answer is empty.
    const char* needles[] = {"z", "Z",  "zw", "ZW", "w",  "b",  "ü", "u",  "\"", "y\"",
                             "ÿ", "Ÿz", "q",  "q ", "aZ", "zz", "e", "ge", "é",  "1"};
    for (const char* n : needles) {
        const QString needle = QString::fromUtf8(n);
        FetchDescriptor<Transcription> d;
        d.where = {ColumnMatch::isNull(QStringLiteral("purgedAt")),
                   ColumnMatch::contains(QStringLiteral("text"), needle)};
        d.sortBy = {SortDescriptor<Transcription>::by(&Transcription::createdAt, SortOrder::reverse)};
        // The check and the search use separate contexts, so the search cannot profit from objects
        // the check has loaded. Their objects therefore differ, and rows are compared by id.
        ModelContext fresh(*container);
        const Rows expected = inMemory(fresh, d);
        ModelContext reading(*container);
        const auto found = reading.fetch(d);
        ASSERT_TRUE(found.has_value()) << n;
        std::vector<QUuid> expectedIDs, foundIDs;
        for (const auto& t : expected)
            expectedIDs.push_back(t->id);
        for (const auto& t : *found)
            foundIDs.push_back(t->id);
        EXPECT_EQ(foundIDs, expectedIDs) << n;
        EXPECT_EQ(reading.fetchCount(d).value_or(-1), qsizetype(expected.size())) << n;
    }

    // The last characters of each text are indexed, so that the rare needle reads no row.
    QStringList indexes;
    const auto list = container->database(0).query(QStringLiteral("PRAGMA index_list(Transcription)"));
    ASSERT_TRUE(list.has_value());
    for (const auto& row : *list)
        indexes << std::get<QString>(row[1]);
    EXPECT_TRUE(indexes.filter(QStringLiteral("_tail1")).size() == 1
                && indexes.filter(QStringLiteral("_tail2")).size() == 1)
        << indexes.join(u' ').toStdString();
}

// The schema the store had before it kept indexes on dates, modes and categories.
TEST(StoreQuery, AStoreOfThePreviousSchemaGainsItsIndexesAndKeepsEveryRow)
{
    const QString path = queryStorePath(QStringLiteral("previous.store"));
    const QUuid shared = QUuid::createUuid();
    // The raw connection is opened before any container, so the directory is made here first.
    ASSERT_TRUE(QDir().mkpath(AppPaths::appSupportDir()));
    {
        auto raw = SqliteDatabase::open(path);
        ASSERT_TRUE(raw.has_value());
        SqliteDatabase& db = **raw;
        // The table is built by hand from the declared columns, with the row key in front and
        // anything neither integer nor real stored as text.
        QStringList columns{QStringLiteral("pk INTEGER PRIMARY KEY AUTOINCREMENT")};
        QStringList names, marks;
        for (const auto& c : Transcription::recordType().columns()) {
            const QString type = c.type == ColumnType::integer ? QStringLiteral("INTEGER")
                : c.type == ColumnType::real                   ? QStringLiteral("REAL")
                                                               : QStringLiteral("TEXT");
            columns << c.name + QLatin1Char(' ') + type;
        }
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE Transcription (%1)").arg(columns.join(QStringLiteral(", "))))
                        .has_value());
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE INDEX Transcription_id ON Transcription (id)")).has_value());
        for (int i = 0; i < 40; ++i) {
            auto t = queryDictation(i);
            // Three rows share one id. A unique index added by the upgrade would fail on them or
            // lose two.
            if (i < 3)
                t->id = shared;
            const auto values = Transcription::recordType().encode(*t);
            names.clear();
            marks.clear();
            for (const auto& c : Transcription::recordType().columns()) {
                names << c.name;
                marks << QStringLiteral("?");
            }
            ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO Transcription (%1) VALUES (%2)")
                                       .arg(names.join(u','), marks.join(u',')),
                                   values)
                            .has_value());
        }
        // The version number is what marks the file as older; opening it must raise it to the
        // current one.
        ASSERT_TRUE(db.setUserVersion(1).has_value());
    }

    auto container = openQueryStore(path);
    SqliteDatabase& db = container->database(0);
    EXPECT_EQ(db.userVersion().value(), ModelContainer::schemaVersion);
    QStringList indexes;
    const auto list = db.query(QStringLiteral("PRAGMA index_list(Transcription)"));
    ASSERT_TRUE(list.has_value());
    for (const auto& row : *list) {
        indexes << std::get<QString>(row[1]);
        EXPECT_EQ(std::get<qint64>(row[2]), 0) << "never unique";
    }
    for (const char* expected :
         {"Transcription_id", "Transcription_createdAt", "Transcription_purgedAt_createdAt",
          "Transcription_categoryRaw", "Transcription_modeName", "Transcription_offlinePendingAt"})
        EXPECT_TRUE(indexes.contains(QLatin1String(expected))) << expected;

    ModelContext& context = container->mainContext();
    EXPECT_EQ(context.fetchCount<Transcription>().value(), 40);
    FetchDescriptor<Transcription> sameID;
    sameID.where = {ColumnMatch::equal(QStringLiteral("id"), shared)};
    // All three rows with the shared id survived the upgrade.
    EXPECT_EQ(context.fetchCount(sameID).value(), 3);
    FetchDescriptor<Transcription> search;
    search.where = {ColumnMatch::contains(QStringLiteral("text"), QStringLiteral("café"))};
    // Of 40 rows, those numbered 0, 6 ... 36 hold "Café" and 2, 8 ... 38 hold "CAFE": 7 + 7 = 14.
    // Rows written before the upgrade are therefore searchable.
    EXPECT_EQ(context.fetchCount(search).value(), 14);

    // The newest live rows come from the index, not from a sort of the table.
    auto plan = db.query(QStringLiteral(
        "EXPLAIN QUERY PLAN SELECT pk FROM Transcription WHERE purgedAt IS NULL ORDER BY createdAt DESC, pk LIMIT 5"));
    ASSERT_TRUE(plan.has_value());
    QString detail;
    // The last column of each plan row is its readable description, which names the index in use.
    for (const auto& row : *plan)
        detail += std::get<QString>(row.back()) + QLatin1Char('\n');
    EXPECT_TRUE(detail.contains(QStringLiteral("Transcription_purgedAt_createdAt"))) << detail.toStdString();
}

} // namespace
