// Deletions on the older store between three computers over one sync folder, each a process with
// its own data folders, when a clock is wrong: a deletion made on a computer whose clock runs two
// days ahead, and a tombstone an earlier version kept dated 2099. After a pass each way every
// store holds the same, and an edit made after the deletion in real time is kept.
#include "DocumentSyncFixture.h"
#include "model/DeletionTombstone.h"

using namespace tirn;
using namespace tirn::test;

namespace {

const QString aheadEditedContent = QStringLiteral("corrigée après la suppression");
constexpr const char* aheadDaysVariable = "TIRN_TEST_CLOCK_AHEAD_DAYS";

// What a computer holds of the note: its text (or "-" when it has none), then the date and the
// written date of each of its tombstones, in milliseconds.
QString aheadNoteState(SyncComputer& computer, const QUuid& id)
{
    auto note = computer.context().fetchByID<Note>(id);
    QStringList state{note ? note->content : QStringLiteral("-")};
    FetchDescriptor<DeletionTombstone> named;
    named.where = {ColumnMatch::equal(QStringLiteral("recordID"), id)};
    for (const auto& tombstone : computer.context().fetchOrNone<DeletionTombstone>(named))
        state << QString::number(tombstone->deletedAt.toMSecsSinceEpoch()) + QLatin1Char('/')
                + (tombstone->writtenAt ? QString::number(tombstone->writtenAt->toMSecsSinceEpoch())
                                        : QStringLiteral("-"));
    return state.join(QLatin1Char('|'));
}

// The note deleted as the user deletes it, or as an earlier version kept a deletion dated
// `dated`; no pass.
void deleteAheadNote(SyncComputer& computer, const QUuid& id, const QDateTime& dated)
{
    DataBackup::recordDeletion(id, DataBackup::TombstoneKind::note, dated, computer.context());
    if (auto note = computer.context().fetchByID<Note>(id))
        computer.context().remove(note);
    ASSERT_TRUE(computer.context().save().has_value());
}

// Another computer's step, told by TIRN_MIRROR_CHILD, with "id|file" in TIRN_MIRROR_TITLE, its
// clock ahead by TIRN_TEST_CLOCK_AHEAD_DAYS days when set: "pass"; "delete" the note, then a
// pass; "edit" it without a pass (its sync folder out of reach); "plant" a deletion dated 2099
// without a pass; "state" writes what it holds of the note to the file.
TEST(DocumentSyncClockAheadStep, Child)
{
    const QByteArray role = qgetenv("TIRN_MIRROR_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "runs only as the child of the document sync's clock tests";
    if (const int days = qEnvironmentVariableIntValue(aheadDaysVariable); days != 0)
        Clock::setOverride([days] { return QDateTime::currentDateTimeUtc().addDays(days); });
    const QStringList told = becomeDocumentSyncChild();
    const QUuid id(told.value(0));
    SyncComputer computer;
    if (role == "edit") {
        editSyncedNote(computer.context(), id, aheadEditedContent);
    } else if (role == "plant") {
        deleteAheadNote(computer, id, QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC));
    } else if (role == "state") {
        QFile file(told.value(1));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(aheadNoteState(computer, id).toUtf8());
    } else {
        if (role == "delete")
            deleteAheadNote(computer, id, Clock::now());
        computer.syncNow();
    }
}

class DocumentSyncClockAhead : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_syncRoot = chooseDocumentSyncFolder();
        m_a = std::make_unique<SyncComputer>();
        // A note that stays: a document of tombstones alone is taken for an emptied one.
        a().addNote(QStringLiteral("courses"));
        auto note = std::make_shared<Note>(QStringLiteral("liste"), QStringLiteral("lait"), false);
        a().context().insert(note);
        ASSERT_TRUE(a().context().save().has_value());
        m_id = note->id;
        a().syncNow();
        ASSERT_EQ(step(rootB, "pass"), 0);
        ASSERT_EQ(step(rootC, "pass"), 0);
    }
    void TearDown() override { qunsetenv(aheadDaysVariable); }

    // A step of the computer under `root`, its clock ahead by `aheadDays`.
    int step(const QString& root, const char* role, int aheadDays = 0)
    {
        if (aheadDays != 0)
            qputenv(aheadDaysVariable, QByteArray::number(aheadDays));
        else
            qunsetenv(aheadDaysVariable);
        const int code = runChild(QStringLiteral("DocumentSyncClockAheadStep.Child"), QString::fromLatin1(role), root,
                                  m_syncRoot, m_id.toString(QUuid::WithoutBraces) + QLatin1Char('|') + stateFile());
        qunsetenv(aheadDaysVariable);
        return code;
    }
    QString stateFile() const { return QDir(TestEnvironment::root()).filePath(QStringLiteral("state.txt")); }
    QString stateOf(const QString& root)
    {
        EXPECT_EQ(step(root, "state"), 0);
        return QString::fromUtf8(syncFileBytes(stateFile()));
    }
    // Every computer holds the same of the note: the edit, and one tombstone dated before it.
    void expectAllEqualWithTheEdit()
    {
        const QString onA = aheadNoteState(a(), m_id);
        EXPECT_TRUE(onA.startsWith(aheadEditedContent + QLatin1Char('|'))) << onA.toStdString();
        EXPECT_EQ(onA.count(QLatin1Char('|')), 1) << onA.toStdString();
        EXPECT_EQ(stateOf(rootB).toStdString(), onA.toStdString());
        EXPECT_EQ(stateOf(rootC).toStdString(), onA.toStdString());
    }

    const QString rootB = QDir(TestEnvironment::root()).filePath(QStringLiteral("computer-b"));
    const QString rootC = QDir(TestEnvironment::root()).filePath(QStringLiteral("computer-c"));
    QString m_syncRoot;
    std::unique_ptr<SyncComputer> m_a;
    SyncComputer& a() { return *m_a; }
    QUuid m_id;
};

// B's clock runs two days ahead and B deletes the note; A takes the deletion in; C, apart, edits
// the note afterwards. Once C is back, the edit reaches B and A, and every computer counts the
// deletion from A's receipt.
TEST_F(DocumentSyncClockAhead, ADeletionFromAClockAheadCountsFromItsFirstReceiptOnEveryComputer)
{
    ASSERT_EQ(step(rootB, "delete", 2), 0);
    a().syncNow();
    EXPECT_FALSE(a().context().fetchByID<Note>(m_id));
    ASSERT_EQ(step(rootC, "edit"), 0);

    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(step(rootC, "pass"), 0);
        ASSERT_EQ(step(rootB, "pass", 2), 0);
        a().syncNow();
    }
    expectAllEqualWithTheEdit();
}

// An earlier version kept on C a deletion dated 2099, which A's earlier version counted from its
// receipt; B, apart, edits the note afterwards. C's tombstone stops keeping the edit out, and the
// three computers end equal.
TEST_F(DocumentSyncClockAhead, AFarFutureTombstoneAnEarlierVersionKeptEndsEqualOnEveryComputer)
{
    ASSERT_EQ(step(rootC, "plant"), 0);
    deleteAheadNote(a(), m_id, Clock::now());
    ASSERT_EQ(step(rootB, "edit"), 0);

    for (int round = 0; round < 2; ++round) {
        a().syncNow();
        ASSERT_EQ(step(rootB, "pass"), 0);
        ASSERT_EQ(step(rootC, "pass"), 0);
    }
    a().syncNow();
    expectAllEqualWithTheEdit();
}

// The same tombstone dated 2099 on C alone: C sends it, A counts it from its receipt and the
// others take that count, C included; B, apart, edits the note afterwards, and the edit outlives
// the deletion on the three computers.
TEST_F(DocumentSyncClockAhead, AFarFutureTombstoneHeldOnOneComputerAloneEndsOnTheFirstReceiptsCount)
{
    ASSERT_EQ(step(rootC, "plant"), 0);
    ASSERT_EQ(step(rootC, "pass"), 0);
    a().syncNow();
    EXPECT_FALSE(a().context().fetchByID<Note>(m_id));
    ASSERT_EQ(step(rootB, "edit"), 0);

    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(step(rootB, "pass"), 0);
        ASSERT_EQ(step(rootC, "pass"), 0);
        a().syncNow();
    }
    expectAllEqualWithTheEdit();
}

} // namespace
