// Four computers on the older store over one sync folder, each a process with its own data
// folders, one whose clock runs two days ahead and one whose clock runs two days behind, each
// deleting and editing notes while the others' folders are apart: after two passes every store
// holds the same notes and tombstones, and every edit made after a deletion in real time is kept,
// the ones saved under the clock behind included. The steps happen at a real time the test
// sets, each computer's clock reading it moved by its skew.
#include "DocumentSyncFixture.h"
#include "model/DeletionTombstone.h"
#include "sync/DeviceClocks.h"
#include "sync/DocumentClock.h"
#include "sync/HybridClock.h"

using namespace tirn;
using namespace tirn::test;

namespace {

constexpr qint64 skewDayMs = 24LL * 60 * 60 * 1000;

// Everything a computer holds of its notes and tombstones, one line each, sorted.
QString skewStoreState(SyncComputer& computer)
{
    QStringList lines;
    for (const auto& note : computer.context().fetchOrNone<Note>())
        lines << QStringLiteral("note %1|%2|%3|%4")
                     .arg(note->id.toString(QUuid::WithoutBraces), note->title, note->content)
                     .arg(note->updatedAt.toMSecsSinceEpoch());
    for (const auto& tombstone : computer.context().fetchOrNone<DeletionTombstone>())
        lines << QStringLiteral("tombstone %1|%2|%3")
                     .arg(tombstone->recordID.toString(QUuid::WithoutBraces))
                     .arg(tombstone->deletedAt.toMSecsSinceEpoch())
                     .arg(tombstone->writtenAt ? QString::number(tombstone->writtenAt->toMSecsSinceEpoch())
                                               : QStringLiteral("-"));
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

QUuid skewNoteNamed(SyncComputer& computer, const QString& title)
{
    for (const auto& note : computer.context().fetchOrNone<Note>()) {
        if (note->title == title)
            return note->id;
    }
    return QUuid();
}

// Another computer's step, told by TIRN_MIRROR_CHILD, its clock reading TIRN_TEST_CLOCK_MS at
// its start, with "title|text|file" in TIRN_MIRROR_TITLE: "add" a note of that title, then a
// pass; "pass"; "delete" the note of that title, then a pass; "edit" it to the text without a
// pass (its sync folder out of reach); "state" writes what it holds to the file.
TEST(DocumentSyncClockSkewStep, Child)
{
    const QByteArray role = qgetenv("TIRN_MIRROR_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "runs only as the child of the document sync's clock skew tests";
    SkewedDocumentComputers::takeTheStepsClock();
    const QStringList told = becomeDocumentSyncChild();
    const QString title = told.value(0);
    SyncComputer computer;
    if (role == "add") {
        computer.addNote(title);
        computer.syncNow();
    } else if (role == "pass") {
        computer.syncNow();
    } else if (role == "delete") {
        const QUuid id = skewNoteNamed(computer, title);
        ASSERT_FALSE(id.isNull()) << title.toStdString();
        DataBackup::recordDeletion(id, DataBackup::TombstoneKind::note, Clock::now(), computer.context());
        computer.context().remove(computer.context().fetchByID<Note>(id));
        ASSERT_TRUE(computer.context().save().has_value());
        computer.syncNow();
    } else if (role == "edit") {
        const QUuid id = skewNoteNamed(computer, title);
        ASSERT_FALSE(id.isNull()) << title.toStdString();
        editSyncedNote(computer.context(), id, told.value(1));
    } else if (role == "state") {
        QFile file(told.value(2));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(skewStoreState(computer).toUtf8());
    }
    Clock::clearOverride();
}

class DocumentSyncClockSkew : public SkewedDocumentComputers {
protected:
    // A step of `c` at the real time `second` (from the test's start), as its clock reads it.
    void step(const Computer& c, qint64 second, const char* role, const QString& title = {}, const QString& text = {})
    {
        const int code = runAt(c, second, QStringLiteral("DocumentSyncClockSkewStep.Child"), QString::fromLatin1(role),
                               QStringList{title, text, stateFile()}.join(QLatin1Char('|')));
        ASSERT_EQ(code, 0) << role << ' ' << title.toStdString();
    }
    QString stateOf(const Computer& c, qint64 second)
    {
        step(c, second, "state");
        return QString::fromUtf8(syncFileBytes(stateFile()));
    }
    QString stateFile() const { return QDir(TestEnvironment::root()).filePath(QStringLiteral("skew-state.txt")); }
};

TEST_F(DocumentSyncClockSkew, FourComputersOneAheadOneBehindEndEqualWithEveryLaterEditKept)
{
    const Computer a = computer(QStringLiteral("a"), 0);
    const Computer b = computer(QStringLiteral("b"), 0);
    const Computer ahead = computer(QStringLiteral("ahead"), 2 * skewDayMs);
    const Computer behind = computer(QStringLiteral("behind"), -2 * skewDayMs);
    const std::vector<const Computer*> all = {&a, &b, &ahead, &behind};

    // The notes to delete and edit; then every computer saves and syncs twice, so that each has
    // read the others' documents and they its own.
    qint64 second = 0;
    for (const QString& title :
         {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z"), QStringLiteral("V"), QStringLiteral("W")})
        step(a, second += 10, "add", title);
    for (int round = 0; round < 3; ++round) {
        for (const Computer* c : all) {
            if (round < 2)
                step(*c, second += 10, "add",
                     QStringLiteral("de passage %1 %2").arg(round).arg(QFileInfo(c->root).fileName()));
            else
                step(*c, second += 10, "pass");
        }
    }

    // A deletes X; the computer behind, apart, edits it ten minutes later.
    step(a, 1000, "delete", QStringLiteral("X"));
    step(behind, 1600, "edit", QStringLiteral("X"), QStringLiteral("X par le retardé après sa suppression"));
    // The computer ahead deletes Y, which A takes in; B, apart, edits it afterwards.
    step(ahead, 1700, "delete", QStringLiteral("Y"));
    step(a, 1710, "pass");
    step(b, 2300, "edit", QStringLiteral("Y"), QStringLiteral("Y par B après sa suppression"));
    // The computer behind deletes Z, taking in A's deletion of X while its edit of X waits to be
    // sent; the computer ahead, apart, edits Z afterwards.
    step(behind, 2400, "delete", QStringLiteral("Z"));
    step(ahead, 3000, "edit", QStringLiteral("Z"), QStringLiteral("Z par l'avancé après sa suppression"));
    // B deletes V; the computer behind, apart, edits it afterwards. A deletes W; the computer
    // ahead, apart, edits it afterwards.
    step(b, 3100, "delete", QStringLiteral("V"));
    step(behind, 3700, "edit", QStringLiteral("V"), QStringLiteral("V par le retardé après sa suppression"));
    step(a, 3800, "delete", QStringLiteral("W"));
    step(ahead, 4400, "edit", QStringLiteral("W"), QStringLiteral("W par l'avancé après sa suppression"));

    second = 5000;
    for (int round = 0; round < 2; ++round) {
        for (const Computer* c : all)
            step(*c, second += 10, "pass");
    }
    const QString onA = stateOf(a, second += 10);
    for (const QString& edited :
         {QStringLiteral("X par le retardé"), QStringLiteral("Y par B"), QStringLiteral("Z par l'avancé"),
          QStringLiteral("V par le retardé"), QStringLiteral("W par l'avancé")})
        EXPECT_TRUE(onA.contains(edited)) << edited.toStdString() << "\n" << onA.toStdString();
    EXPECT_EQ(onA.count(QStringLiteral("tombstone ")), 5) << onA.toStdString();
    for (const Computer* c : {&b, &ahead, &behind})
        EXPECT_EQ(stateOf(*c, second += 10).toStdString(), onA.toStdString()) << c->root.toStdString();
}

// A document an earlier version wrote says nothing of the clocks: its deletion meets an edit at
// the edit's date, as it always did, on a computer whose clock learnt it runs behind; the same
// document with the computers' clocks counts the edit at the others' time.
struct SkewDocumentCase {
    const char* name;
    bool withClocks;
    bool editKept;
};

class DocumentSyncSkewDocument : public ::testing::TestWithParam<SkewDocumentCase> {};

TEST_P(DocumentSyncSkewDocument, AnEditUnderAClockBehindMeetsAnEarlierDeletion)
{
    const SkewDocumentCase c = GetParam();
    chooseDocumentSyncFolder();
    const qint64 realMs = QDateTime::currentMSecsSinceEpoch();
    const QString here = SyncFolderDocuments::deviceID();
    const QString writer = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");
    // This computer's clock runs two days behind; it read two others' writes a minute old.
    Clock::setOverride([realMs] { return QDateTime::fromMSecsSinceEpoch(realMs - 2 * skewDayMs, Qt::UTC); });
    DeviceClocks others;
    for (const QString& device : {writer, QStringLiteral("AAAAAAAA-0000-0000-0000-000000000002")})
        others.set({HybridClock(device).stampSave(realMs - 60000, QString()), {}});
    DocumentClock(here).learn(others, realMs - 2 * skewDayMs - 1000);
    ASSERT_GT(DocumentClock(here).offsetMs(), skewDayMs);

    SyncComputer computer;
    auto note = std::make_shared<Note>(QStringLiteral("liste"), QStringLiteral("lait"), false);
    // Saved a minute before its edit: this clock stands still, and an edit is dated after the
    // version it was made on.
    note->updatedAt = note->updatedAt.addSecs(-60);
    computer.context().insert(note);
    ASSERT_TRUE(computer.context().save().has_value());
    editSyncedNote(computer.context(), note->id, QStringLiteral("corrigée après la suppression"));

    // Another computer deleted the note five minutes before that edit, in real time.
    BackupPayload payload;
    payload.app = QStringLiteral("Tirn");
    payload.exportedAt = QDateTime::fromMSecsSinceEpoch(realMs, Qt::UTC);
    payload.notes.push_back(syncNote(QStringLiteral("reste"), QStringLiteral("reste"), payload.exportedAt));
    TombstoneDTO deletion;
    deletion.recordID = note->id;
    deletion.typeRaw = DataBackup::typeRaw(DataBackup::TombstoneKind::note);
    deletion.deletedAt = QDateTime::fromMSecsSinceEpoch(realMs - 300000, Qt::UTC);
    payload.tombstones = std::vector<TombstoneDTO>{deletion};
    QJsonObject envelope{{QStringLiteral("data"), QJsonDocument::fromJson(*DataBackup::encode(payload)).object()},
                         {QStringLiteral("deviceID"), writer},
                         {QStringLiteral("schema"), 1},
                         {QStringLiteral("updatedAt"), payload.exportedAt.toString(Qt::ISODateWithMs)},
                         {QStringLiteral("version"), 7}};
    if (c.withClocks)
        envelope.insert(DeviceClocks::memberName, others.toJson());
    const QByteArray bytes = QJsonDocument(envelope).toJson();
    // What the member says, the readers of earlier versions pass over.
    const auto decoded = SyncEnvelope::decode(bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().toStdString();
    EXPECT_EQ(decoded->data.notes.size(), 1u);
    putSyncFile(syncDataPath(), bytes);

    computer.syncNow();
    Clock::clearOverride();
    EXPECT_TRUE(computer.noteTitles().contains(QStringLiteral("reste")));
    EXPECT_EQ(bool(computer.context().fetchByID<Note>(note->id)), c.editKept);
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentSyncSkewDocument,
                         ::testing::Values(SkewDocumentCase{"earlierVersion", false, false},
                                           SkewDocumentCase{"withClocks", true, true}),
                         [](const ::testing::TestParamInfo<SkewDocumentCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
