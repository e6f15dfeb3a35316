// Two computers that edit or delete the same note while their folders are apart: whichever
// folder comes back first, the later of the two saves wins on both; a stamp from a computer
// whose clock is wrong never moves the others' clocks into the future, and orders its version
// the same way on every computer, whenever each takes it in.
#include "SyncFixture.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "model/DeletionTombstone.h"
#include "sync/HybridClock.h"
#include "sync/MirrorBatch.h"

#include <QFile>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

class MirrorEditOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        chooseSyncFolder();
        Clock::setOverride([this] { return m_now; });
    }
    void TearDown() override { Clock::clearOverride(); }

    void at(qint64 secondsAfterStart) { m_now = m_start.addSecs(secondsAfterStart); }
    qint64 nowMs() const { return m_now.toMSecsSinceEpoch(); }

    static void syncBoth(MirroredDevice& a, MirroredDevice& b)
    {
        for (int pass = 0; pass < 2; ++pass) {
            a.sync();
            b.sync();
        }
    }
    // A note A made that both hold, then both folders out of reach. Null when it did not travel.
    static QUuid noteOnBothThenApart(MirroredDevice& a, MirroredDevice& b, const QString& title)
    {
        syncBoth(a, b);
        const QUuid id = saveNote(a.context(), title)->id;
        syncBoth(a, b);
        if (notesWithID(b, id) != 1)
            return {};
        goOffline(a);
        goOffline(b);
        return id;
    }
    static void remove(MirroredDevice& device, const QUuid& id)
    {
        auto note = device.context().fetchByID<Note>(id);
        ASSERT_TRUE(note);
        DeletionTombstone::record(id, DeletionTombstone::Kind::note, Clock::now(), device.context());
        device.context().remove(note);
        ASSERT_TRUE(device.context().save().has_value());
    }
    static QString text(const MirroredDevice& device, const QString& sql, const std::vector<SqlValue>& values = {})
    {
        auto db = SqliteDatabase::open(device.storePath);
        auto rows = (*db)->query(sql, values);
        EXPECT_TRUE(rows.has_value());
        return rows && !rows->empty() && std::holds_alternative<QString>(rows->front().front())
            ? std::get<QString>(rows->front().front())
            : QString();
    }
    static qint64 notesWithID(const MirroredDevice& device, const QUuid& id)
    {
        return device.count(QStringLiteral("SELECT count(*) FROM Note WHERE id = ?"), {idText(id)});
    }

    // A batch of a computer whose clock says 2099, changing the text of the note of mirror name
    // `name`, dropped into the folder.
    static bool writeBatchFrom2099(const QString& name)
    {
        const QString wrong = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const qint64 in2099 = QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        MirrorBatch batch;
        batch.device = wrong;
        batch.sequence = 1;
        batch.changes.push_back({QStringLiteral("Note"),
                                 name,
                                 QStringLiteral("%1.000000.%2").arg(in2099).arg(wrong),
                                 false,
                                 {{QStringLiteral("content"), QStringLiteral("écrit en 2099")}},
                                 {}});
        const QString path = QDir(SyncFolder::standard().mirrorDir()).filePath(wrong + QStringLiteral("/1.json"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(batch.toJson()) > 0;
    }

    QDateTime m_start = QDateTime::currentDateTimeUtc();
    QDateTime m_now = m_start;
};

TEST_F(MirrorEditOrder, TheLaterSaveWinsOnBothWhicheverFolderComesBackFirst)
{
    const struct {
        bool olderOnB;
        bool olderBackFirst;
    } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    int round = 0;
    for (const auto& c : cases) {
        ++round;
        MirroredDevice a(QStringLiteral("a%1").arg(round)), b(QStringLiteral("b%1").arg(round));
        at(round * 100);
        const QUuid id = noteOnBothThenApart(a, b, QStringLiteral("liste"));
        ASSERT_FALSE(id.isNull());
        MirroredDevice& older = c.olderOnB ? b : a;
        MirroredDevice& later = c.olderOnB ? a : b;
        at(round * 100 + 10);
        editNote(older, id, QStringLiteral("texte plus ancien"));
        at(round * 100 + 20);
        editNote(later, id, QStringLiteral("texte plus récent"));
        at(round * 100 + 30);
        comeBack(c.olderBackFirst ? older : later);
        at(round * 100 + 40);
        comeBack(c.olderBackFirst ? later : older);
        syncBoth(a, b);
        for (MirroredDevice* device : {&a, &b}) {
            auto note = device->context().fetchByID<Note>(id);
            ASSERT_TRUE(note) << c.olderOnB << c.olderBackFirst;
            EXPECT_EQ(note->content, QStringLiteral("texte plus récent")) << c.olderOnB << c.olderBackFirst;
        }
        if (!c.olderBackFirst) {
            // The older computer's unsent save gave way to the later one: its log says so.
            debuglog_testing::flush();
            const QString name = text(older,
                                      QStringLiteral("SELECT name FROM _MirrorRecord WHERE recordType = 'Note' "
                                                     "AND rowID = (SELECT pk FROM Note WHERE id = ?)"),
                                      {idText(id)});
            ASSERT_FALSE(name.isEmpty());
            EXPECT_TRUE(readDebugLog().contains(
                QStringLiteral("CLOUDKIT import : modification non envoyée de Note %1").arg(name)));
        }
    }
}

TEST_F(MirrorEditOrder, ADeletionNewerThanAnEditRemovesTheNoteAndAnEditNewerThanADeletionKeepsIt)
{
    const struct {
        bool deletionLater;
    } cases[] = {{true}, {false}};
    int round = 0;
    for (const auto& c : cases) {
        ++round;
        MirroredDevice a(QStringLiteral("a%1").arg(round)), b(QStringLiteral("b%1").arg(round));
        at(round * 100);
        const QUuid id = noteOnBothThenApart(a, b, QStringLiteral("à jeter"));
        ASSERT_FALSE(id.isNull());
        at(round * 100 + 10);
        if (c.deletionLater)
            editNote(a, id, QStringLiteral("modifiée avant"));
        else
            remove(b, id);
        at(round * 100 + 20);
        if (c.deletionLater)
            remove(b, id);
        else
            editNote(a, id, QStringLiteral("modifiée après"));
        // The earlier of the two comes back first.
        at(round * 100 + 30);
        comeBack(c.deletionLater ? a : b);
        at(round * 100 + 40);
        comeBack(c.deletionLater ? b : a);
        // At the next pass, without any other import, both agree.
        syncBoth(a, b);
        for (MirroredDevice* device : {&a, &b}) {
            EXPECT_EQ(notesWithID(*device, id), c.deletionLater ? 0 : 1) << c.deletionLater;
            EXPECT_EQ(device->count(QStringLiteral("SELECT count(*) FROM DeletionTombstone WHERE recordID = ?"),
                                    {idText(id)}),
                      1)
                << c.deletionLater;
            if (!c.deletionLater) {
                auto note = device->context().fetchByID<Note>(id);
                ASSERT_TRUE(note);
                EXPECT_EQ(note->content, QStringLiteral("modifiée après"));
            }
        }
    }
}

TEST_F(MirrorEditOrder, AStampFromTheFarFutureOrdersTheSameEverywhereAndALaterEditStillWins)
{
    MirroredDevice a(QStringLiteral("a")), b(QStringLiteral("b"));
    const QUuid id = saveNote(a.context(), QStringLiteral("horloge"))->id;
    syncBoth(a, b);
    const QString name = text(a, QStringLiteral("SELECT name FROM _MirrorRecord WHERE recordType = 'Note'"));
    ASSERT_FALSE(name.isEmpty());

    // A computer whose clock says 2099.
    ASSERT_TRUE(writeBatchFrom2099(name));
    at(60);
    syncBoth(a, b);

    // The version keeps its stamp, the same on both (an order every computer agrees on); the
    // clocks that stamp the computers' own saves stay at their own time.
    const qint64 tomorrow = nowMs() + 24LL * 60 * 60 * 1000;
    QStringList stamps;
    for (MirroredDevice* device : {&a, &b}) {
        auto note = device->context().fetchByID<Note>(id);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->content, QStringLiteral("écrit en 2099"));
        stamps << text(*device, QStringLiteral("SELECT clock FROM _MirrorRecord WHERE name = ?"), {name});
        const QString clock = text(*device, QStringLiteral("SELECT value FROM _MirrorState WHERE key = 'clock'"));
        EXPECT_LE(HybridClock::wallTimeMs(clock).value_or(0), tomorrow) << clock.toStdString();
    }
    EXPECT_EQ(stamps.front(), stamps.back());
    debuglog_testing::flush();
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("CLOUDKIT import : Note %1 daté du 2099-01-01").arg(name)));

    // An edit made afterwards, while B's folder is apart, still wins on both.
    goOffline(b);
    at(120);
    editNote(b, id, QStringLiteral("corrigé ensuite"));
    at(180);
    comeBack(b);
    syncBoth(a, b);
    for (MirroredDevice* device : {&a, &b}) {
        auto note = device->context().fetchByID<Note>(id);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->content, QStringLiteral("corrigé ensuite"));
    }
}

// A batch stamped 2099 taken in by three computers at three moments (the third joins later),
// and an edit made on the first between their imports: all three end with that edit, and a
// change a computer leaves out as older than its own version is logged.
TEST_F(MirrorEditOrder, ThreeComputersTakingAFarFutureBatchAtDifferentTimesEndWithTheSameText)
{
    MirroredDevice a(QStringLiteral("a")), b(QStringLiteral("b"));
    const QUuid id = saveNote(a.context(), QStringLiteral("horloge"))->id;
    syncBoth(a, b);
    const QString name = text(a, QStringLiteral("SELECT name FROM _MirrorRecord WHERE recordType = 'Note'"));
    ASSERT_FALSE(name.isEmpty());
    goOffline(b);

    ASSERT_TRUE(writeBatchFrom2099(name));
    deleteDebugLog();

    at(60);
    a.sync();
    ASSERT_EQ(a.context().fetchByID<Note>(id)->content, QStringLiteral("écrit en 2099"));
    at(120);
    editNote(a, id, QStringLiteral("corrigé sur A"));
    a.sync();
    at(180);
    MirroredDevice c(QStringLiteral("c"));
    at(240);
    comeBack(b);
    for (int pass = 0; pass < 2; ++pass)
        for (MirroredDevice* device : {&a, &b, &c})
            device->sync();

    QStringList stamps;
    for (MirroredDevice* device : {&a, &b, &c}) {
        auto note = device->context().fetchByID<Note>(id);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->content, QStringLiteral("corrigé sur A"));
        stamps << text(*device, QStringLiteral("SELECT clock FROM _MirrorRecord WHERE name = ?"), {name});
    }
    EXPECT_EQ(stamps.count(stamps.front()), 3) << qPrintable(stamps.join(QLatin1Char(' ')));
    debuglog_testing::flush();
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("plus ancienne(s) que la version de cet ordinateur")))
        << qPrintable(readDebugLog().right(3000));
}

} // namespace
