// A long text's search copy is brought up to date after its save: right for any search made
// at any time, for another container of the same file, and after the program ended between
// the save and the pause.
#include "model/store/DeferredSearchText.h"

#include "StoreFixtures.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "support/Await.h"

namespace tirn {
namespace {

QString deferredLongText(const QString& word)
{
    QString text;
    while (text.size() < DeferredSearchText::minimumLength + 100)
        text += QStringLiteral("Une ligne ordinaire de la longue dictée. ");
    return text + word;
}

qint64 deferredMatchCount(ModelContainer& container, const QString& needle)
{
    FetchDescriptor<Transcription> d;
    d.where = {ColumnMatch::contains(QStringLiteral("text"), needle)};
    ModelContext fresh(container);
    return fresh.fetchCount(d).value_or(-1);
}

qint64 deferredNotedRows(const QString& path)
{
    auto raw = SqliteDatabase::open(path);
    EXPECT_TRUE(raw.has_value());
    auto rows = (*raw)->query(QStringLiteral("SELECT count(*) FROM %1").arg(DeferredSearchText::tableName()));
    EXPECT_TRUE(rows.has_value());
    return std::get<qint64>(rows->front().front());
}

// The folded copy of the long text as stored, without going through a search (which would
// bring it up to date).
bool deferredCopyHolds(const QString& path, const QString& folded)
{
    auto raw = SqliteDatabase::open(path);
    EXPECT_TRUE(raw.has_value());
    auto rows =
        (*raw)->query(QStringLiteral("SELECT count(*) FROM Transcription WHERE length(text) >= ? AND instr(%1, ?) > 0")
                          .arg(RecordType::foldedColumn(QStringLiteral("text"))),
                      {SqlValue(qint64(DeferredSearchText::minimumLength)), SqlValue(folded)});
    EXPECT_TRUE(rows.has_value());
    return std::get<qint64>(rows->front().front()) > 0;
}

} // namespace

TEST(DeferredSearchText, ALongTextIsFoundByEverySearchAfterItsSave)
{
    const QString path = test::storePath(QStringLiteral("deferred.store"));
    auto container = test::openStore(path);
    ModelContext& context = container->mainContext();
    auto long1 = test::dictation(deferredLongText(QStringLiteral("Zèbre")));
    auto short1 = test::dictation(QStringLiteral("Courte girafe"));
    context.insert(long1);
    context.insert(short1);
    ASSERT_TRUE(context.save().has_value());

    // Typing: each keystroke saves; the long text's copy waits.
    for (const QString& word : {QStringLiteral("Éléphant"), QStringLiteral("Éléphanteau")}) {
        long1->text = deferredLongText(word);
        short1->text = QStringLiteral("Courte ") + word;
        ASSERT_TRUE(context.save().has_value());
    }
    EXPECT_FALSE(deferredCopyHolds(path, QStringLiteral("elephanteau")));
    EXPECT_EQ(deferredNotedRows(path), 1);

    // A search right after the save already sees the new words, through the index and the rows.
    EXPECT_EQ(deferredMatchCount(*container, QStringLiteral("ELEPHANTEAU")), 2);
    EXPECT_EQ(deferredMatchCount(*container, QStringLiteral("ÉP")), 2);
    EXPECT_EQ(deferredMatchCount(*container, QStringLiteral("zebre")), 0);
    EXPECT_EQ(deferredNotedRows(path), 0);

    // Without a search, a pause in the saves brings it up to date.
    long1->text = deferredLongText(QStringLiteral("Okapi"));
    ASSERT_TRUE(context.save().has_value());
    EXPECT_FALSE(deferredCopyHolds(path, QStringLiteral("okapi")));
    EXPECT_TRUE(test::spinUntil([&] { return deferredCopyHolds(path, QStringLiteral("okapi")); },
                                std::chrono::milliseconds(DeferredSearchText::quietMs * 5)));
    EXPECT_EQ(deferredNotedRows(path), 0);
}

TEST(DeferredSearchText, WhatTheProgramLeftNotedIsFoldedWhenTheStoreOpens)
{
    const QString path = test::storePath(QStringLiteral("deferred-left.store"));
    {
        auto container = test::openStore(path);
        auto t = test::dictation(deferredLongText(QStringLiteral("avant")));
        container->mainContext().insert(t);
        ASSERT_TRUE(container->mainContext().save().has_value());
        t->text = deferredLongText(QStringLiteral("Ornithorynque"));
        ASSERT_TRUE(container->mainContext().save().has_value());
        // Another container over the file opens while the row is still noted.
        auto other = test::openStore(path);
        EXPECT_TRUE(deferredCopyHolds(path, QStringLiteral("ornithorynque")));
        EXPECT_EQ(deferredMatchCount(*other, QStringLiteral("ornithorynque")), 1);
    }
    // The program ended between a save and the pause: the text saved, its copy former, the
    // row noted in the file.
    {
        auto raw = SqliteDatabase::open(path);
        ASSERT_TRUE(raw.has_value());
        ASSERT_TRUE(
            (*raw)
                ->exec(QStringLiteral("UPDATE Transcription SET text = text || ' Capybara', %1 = 'copie ancienne'; "
                                      "INSERT INTO %2 SELECT 'Transcription', 'text', pk FROM Transcription")
                           .arg(RecordType::foldedColumn(QStringLiteral("text")), DeferredSearchText::tableName()))
                .has_value());
    }
    EXPECT_FALSE(deferredCopyHolds(path, QStringLiteral("capybara")));
    auto reopened = test::openStore(path);
    EXPECT_TRUE(deferredCopyHolds(path, QStringLiteral("capybara")));
    EXPECT_EQ(deferredNotedRows(path), 0);
}

} // namespace tirn
