// The chosen sync folder as the account the migration asks about, and the mirror's names.
#include "SyncFixture.h"
#include "sync/HybridClock.h"
#include "sync/MirrorBatch.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace tirn;
using namespace tirn::test;

namespace {

TEST(SyncFolder, AccountStatusFollowsTheChosenFolder)
{
    const QString base = QDir(TestEnvironment::root()).filePath(QStringLiteral("status"));
    QDir().mkpath(base + QStringLiteral("/writable"));
    QDir().mkpath(base + QStringLiteral("/readonly"));
    ::chmod(QFile::encodeName(base + QStringLiteral("/readonly")).constData(), 0500);
    // This plain file serves two cases: chosen as the root itself, and as a parent that cannot
    // hold a folder.
    QFile file(base + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    using S = SyncFolder::AccountStatus;
    // Only blanks count as no choice, like an absent setting. A path that is not there, even one
    // below a plain file, is temporarily unavailable, as a drive not mounted would be. A relative
    // path or a plain file cannot be a sync folder, so its status is undetermined.
    const struct {
        std::optional<QString> value;
        S status;
    } cases[] = {
        {std::nullopt, S::noAccount},
        {QStringLiteral("  "), S::noAccount},
        {base + QStringLiteral("/missing"), S::temporarilyUnavailable},
        {base + QStringLiteral("/file/below"), S::temporarilyUnavailable},
        {QStringLiteral("relative/path"), S::couldNotDetermine},
        {base + QStringLiteral("/file"), S::couldNotDetermine},
        {base + QStringLiteral("/writable"), S::available},
    };
    for (const auto& c : cases) {
        SettingsSuite::standard().setString(SyncFolder::rootKey, c.value);
        EXPECT_EQ(SyncFolder::standard().accountStatus(), c.status)
            << c.value.value_or(QStringLiteral("(absent)")).toStdString();
    }
    // Root may write anywhere: the read-only case only means something to a user.
    if (::geteuid() != 0) {
        // Mode 0500 lets the owner list and enter the folder but not write in it.
        SettingsSuite::standard().setString(SyncFolder::rootKey, base + QStringLiteral("/readonly"));
        EXPECT_EQ(SyncFolder::standard().accountStatus(), S::restricted);
    }
    // The missing folder is never created by asking.
    EXPECT_FALSE(QDir(base + QStringLiteral("/missing")).exists());

    // The slash at the end is dropped from the root, so the paths built on it have no doubled
    // slash.
    SettingsSuite::standard().setString(SyncFolder::rootKey, base + QStringLiteral("/writable/"));
    EXPECT_EQ(SyncFolder::standard().root(), base + QStringLiteral("/writable"));
    EXPECT_EQ(SyncFolder::standard().documentsDir(), base + QStringLiteral("/writable/Documents"));
    EXPECT_EQ(SyncFolder::standard().mirrorDir(),
              base + QStringLiteral("/writable/CloudKit/iCloud.com.quinlox.Murmelbrook/private"));
    // Without a root the result is empty and not a relative path, which would point into the
    // current directory.
    SettingsSuite::standard().remove(SyncFolder::rootKey);
    EXPECT_TRUE(SyncFolder::standard().mirrorDir().isEmpty());
}

TEST(SyncFolder, FoldersAreMadeOnlyInsideARootThatExists)
{
    const QString root = QDir(TestEnvironment::root()).filePath(QStringLiteral("inside"));
    SettingsSuite::standard().setString(SyncFolder::rootKey, root);
    // Taken once, before the root exists, and used again after it is made: each call has to look
    // at the disk as it is then.
    const SyncFolder folder = SyncFolder::standard();
    EXPECT_EQ(folder.createInside(root + QStringLiteral("/a/b")), ENOENT);
    EXPECT_FALSE(QDir(root).exists());
    QDir().mkpath(root);
    EXPECT_EQ(folder.createInside(root + QStringLiteral("/a/b")), 0);
    EXPECT_TRUE(QDir(root + QStringLiteral("/a/b")).exists());
    // Qt gives each class of user one hex digit, 0x0070 for the group and 0x0007 for others. A
    // result of 0 means that only the owner has access.
    EXPECT_EQ(QFileInfo(root + QStringLiteral("/a/b")).permissions() & 0x0077, 0);
    EXPECT_EQ(folder.createInside(root + QStringLiteral("/a/b")), 0);
    // This path begins with the root as text but leaves it through "..", so comparing the
    // beginning alone would let it pass.
    EXPECT_EQ(folder.createInside(root + QStringLiteral("/../outside")), EINVAL);
    EXPECT_EQ(folder.createInside(QStringLiteral("/tmp/elsewhere")), EINVAL);
    QFile blocker(root + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(folder.createInside(root + QStringLiteral("/file/c")), ENOTDIR);
}

TEST(SyncFolder, NamesOfTheMirror)
{
    EXPECT_TRUE(SyncFolder::isUuidName(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")));
    EXPECT_TRUE(SyncFolder::isUuidName(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")));
    // Devices use their identifier as a folder name under the mirror, where ".." would lead out of
    // it. The last name has the right length and shape, but G is no hex digit.
    for (const char* bad :
         {"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "..", "6F9619FF", "", "6F9619FF-8B86-D011-B42D-00C04FC964FG"})
        EXPECT_FALSE(SyncFolder::isUuidName(QString::fromLatin1(bad))) << bad;
    // Sequences start at 1, and 0 means the name is not that of a batch. "01.json" is refused, so
    // each sequence has just one file name.
    const struct {
        const char* name;
        qint64 sequence;
    } files[] = {{"1.json", 1},      {"42.json", 42},   {"01.json", 0}, {"0.json", 0},
                 {".1.json.tmp", 0}, {"1.json.tmp", 0}, {"-1.json", 0}, {"x.json", 0}};
    for (const auto& f : files)
        EXPECT_EQ(MirrorBatch::sequenceOfFileName(QString::fromLatin1(f.name)), f.sequence) << f.name;
}

TEST(SyncFolder, HybridClockOrdersStampsAcrossDevices)
{
    const QString a = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000000");
    const QString b = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000000");
    HybridClock clockA(a), clockB(b);
    // Stamps are compared as plain text. Ticks at 1000, 1000 and 900 must still rise, so the clock
    // never goes back to an earlier time.
    const QString first = clockA.tick(1000);
    const QString sameMs = clockA.tick(1000);
    const QString behind = clockA.tick(900); // the wall clock went back: still later
    EXPECT_LT(first, sameMs);
    EXPECT_LT(sameMs, behind);
    // B's clock is late, but after seeing A's stamps its own come after them.
    clockB.observe(behind);
    const QString fromB = clockB.tick(500);
    EXPECT_LT(behind, fromB);
    // B ticks at 500 but has seen a stamp of 1000, so it keeps 1000 as its time and comes after
    // that stamp by the counter.
    EXPECT_EQ(HybridClock::wallTimeMs(fromB), 1000);
    EXPECT_TRUE(HybridClock::isValid(fromB));
    // The numbers must be padded to full width. As text, an unpadded "1000" would sort after
    // "0000000005000", although it is the earlier time.
    EXPECT_FALSE(HybridClock::isValid(QStringLiteral("1000.0.") + a));
}

TEST(SyncFolder, HybridClockStampsASaveAtItsTimeAfterTheVersionItChanged)
{
    const QString a = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000000");
    const QString b = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000000");
    const HybridClock clockA(a);
    // A save later than the previous version takes its own time and counter 0: 5000 over 4000
    // gives 5000.000000. At an equal time the counter goes up to 000001, because with equal
    // counters the identifiers would decide and A sorts before B, putting the new save behind the
    // version it changed.
    const struct {
        qint64 savedMs;
        QString previous;
        QString stamp;
    } cases[] = {
        {5000, QString(), QStringLiteral("0000000005000.000000.") + a},
        {5000, QStringLiteral("0000000004000.000003.") + b, QStringLiteral("0000000005000.000000.") + a},
        // Saved on top of a version stamped later by a clock ahead of ours: still after it.
        {5000, QStringLiteral("0000000006000.000003.") + b, QStringLiteral("0000000006000.000004.") + a},
        {5000, QStringLiteral("0000000005000.000000.") + b, QStringLiteral("0000000005000.000001.") + a},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clockA.stampSave(c.savedMs, c.previous), c.stamp) << c.previous.toStdString();

    // A stamp dated beyond tomorrow counts as now, for the stamp and for the clock.
    const qint64 now = 1800000000000;
    const QString future = QStringLiteral("4070908800000.000002.") + b;
    // Only the time is cut back to now; the counter 000002 and the device stay as they were.
    EXPECT_EQ(HybridClock::bounded(future, now), QStringLiteral("1800000000000.000002.") + b);
    // Exactly maxAheadMs ahead is still allowed, so this stamp comes back unchanged.
    const QString soon = QStringLiteral("%1.000000.").arg(now + HybridClock::maxAheadMs) + b;
    EXPECT_EQ(HybridClock::bounded(soon, now), soon);
    HybridClock clockB(b);
    // False tells that the stamp was too far ahead. The clock still moves, but only to now, so one
    // wrong date cannot drag later stamps into the far future.
    EXPECT_FALSE(clockB.observe(future, now));
    EXPECT_EQ(HybridClock::wallTimeMs(clockB.last()), now);
    EXPECT_TRUE(clockB.observe(soon, now));
    EXPECT_EQ(clockB.last(), soon);
}

TEST(SyncFolder, BatchValuesKeepTheirForms)
{
    MirrorBatch batch;
    batch.device = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000000");
    batch.sequence = 3;
    // One value of each kind that JSON could spoil. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so an integer passed through one would come back changed. The text in "e" needs
    // escapes and has a character outside the basic plane. The bytes in "b" start with a zero, so
    // their length is given explicitly.
    batch.changes.push_back({QStringLiteral("Note"),
                             QStringLiteral("N"),
                             QStringLiteral("c"),
                             false,
                             {{QStringLiteral("i"), qint64(9007199254740993LL)},
                              {QStringLiteral("r"), 1.5},
                              {QStringLiteral("t"), QStringLiteral("é")},
                              {QStringLiteral("e"), QStringLiteral("a\"b\\c\n\x01\t😀")},
                              {QStringLiteral("b"), QByteArray("\0\1", 2)},
                              {QStringLiteral("n"), std::monostate{}}},
                             {}});
    batch.changes.push_back({QStringLiteral("Note"), QStringLiteral("M"), QStringLiteral("c"), true, {}, {}});
    // A record that travels without one of its values (a recording too large) leaves it out.
    batch.changes.push_back({QStringLiteral("Note"),
                             QStringLiteral("O"),
                             QStringLiteral("c"),
                             false,
                             {{QStringLiteral("t"), QStringLiteral("seul")}, {QStringLiteral("x"), qint64(1)}},
                             {}});
    auto back = MirrorBatch::fromJson(batch.toJson());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->sequence, 3);
    ASSERT_EQ(back->changes.size(), 3u);
    // Only the two values given come back: the other columns of Note are not filled in with nulls.
    const auto& partial = back->changes[2].values;
    ASSERT_EQ(partial.size(), 2u);
    EXPECT_EQ(partial[0], (std::pair<QString, SqlValue>(QStringLiteral("t"), QStringLiteral("seul"))));
    EXPECT_EQ(partial[1], (std::pair<QString, SqlValue>(QStringLiteral("x"), qint64(1))));
    // Column names are listed once per type and values are matched to them by position. A record
    // without one of the columns therefore needs a mark in its place, or the values after it would
    // shift to the wrong names.
    EXPECT_TRUE(back->toJson().contains("{\"omitted\":true}"));
    // More values than named columns: nothing of them is guessed.
    auto extra =
        MirrorBatch::fromJson("{\"format\":1,\"device\":\"x\",\"sequence\":1,\"columns\":{\"Note\":[\"a\"]},"
                              "\"changes\":[{\"type\":\"Note\",\"name\":\"n\",\"clock\":\"c\",\"values\":[1,2]}]}");
    ASSERT_TRUE(extra.has_value());
    // One column is named but two values follow. The batch is still read, and the change itself
    // carries the sign that its columns cannot be used.
    EXPECT_FALSE(extra->changes[0].unusableColumns.isEmpty());
    const auto& values = back->changes[0].values;
    // Looked up by name, so the test does not depend on the order in which the values come back.
    std::map<QString, SqlValue> byName(values.begin(), values.end());
    EXPECT_EQ(byName[QStringLiteral("i")], SqlValue(qint64(9007199254740993LL)));
    EXPECT_EQ(byName[QStringLiteral("r")], SqlValue(1.5));
    EXPECT_EQ(byName[QStringLiteral("t")], SqlValue(QStringLiteral("é")));
    EXPECT_EQ(byName[QStringLiteral("e")], SqlValue(QStringLiteral("a\"b\\c\n\x01\t😀")));
    EXPECT_EQ(byName[QStringLiteral("b")], SqlValue(QByteArray("\0\1", 2)));
    // A null is a value of its own and must come back as one, unlike a value left out.
    EXPECT_TRUE(isNull(byName[QStringLiteral("n")]));
    EXPECT_TRUE(back->changes[1].deleted);
    // Empty text and an array are no batch at all. The other two each have one wrong field: format
    // 2, and sequence 0, which no batch file name can give.
    for (const char* bad : {"", "[]", "{\"format\":2,\"device\":\"x\",\"sequence\":1,\"changes\":[]}",
                            "{\"format\":1,\"device\":\"x\",\"sequence\":0,\"changes\":[]}"})
        EXPECT_FALSE(MirrorBatch::fromJson(QByteArray(bad)).has_value()) << bad;
}

} // namespace
