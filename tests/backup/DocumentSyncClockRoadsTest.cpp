// Four computers on the older store over one sync folder, each a process with its own data
// folders: one whose clock runs two days ahead, one two days behind, one an hour ahead (a time
// zone set wrong) and one right, once each has learnt how far its clock runs. Each deletes notes
// in turn, and the others, apart, edit them 30 s and 4 min later in real time, by typing and by
// importing a file, and take in the deleter's export over an edit of their own. After two passes
// every store holds the same notes and tombstones, every such edit is kept, and each deletion
// counts from about when it was made, on the document's road and on the import's alike.
#include "DocumentSyncFixture.h"
#include "model/DeletionTombstone.h"
#include "sync/DeviceClocks.h"
#include "sync/DocumentClock.h"
#include "sync/HybridClock.h"

#include <map>

using namespace tirn;
using namespace tirn::test;

namespace {

constexpr qint64 roadsDayMs = 24LL * 60 * 60 * 1000;

QUuid roadsNoteNamed(ModelContext& context, const QString& title)
{
    for (const auto& note : context.fetchOrNone<Note>()) {
        if (note->title == title)
            return note->id;
    }
    return QUuid();
}

void roadsImport(ModelContext& context, const BackupPayload& document, const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(DataBackup::encode(document).value());
    file.close();
    const auto imported = await(DataBackup::importFile(path, context));
    ASSERT_TRUE(imported.has_value()) << qPrintable(imported.error().localizedDescription());
}

// One step of another computer, at the time TIRN_TEST_CLOCK_MS its clock reads at its start: the
// actions of the file TIRN_MIRROR_TITLE names, in order.
//  {"add": title}, {"delete": title}, {"edit": title, "text": text} (no pass),
//  {"import": title, "text": text, "at": ms}: a file holding that note as a right clock wrote it,
//  {"export": file}: the deletions it holds, {"importFile": file}, {"pass": true},
//  {"state": file}: every note and tombstone it holds; {"clock": file}: how far its clock moves.
TEST(DocumentSyncClockRoadsStep, Child)
{
    const QByteArray role = qgetenv("TIRN_MIRROR_CHILD");
    if (role != "roads")
        GTEST_SKIP() << "runs only as the child of the document sync's clock roads test";
    SkewedDocumentComputers::takeTheStepsClock();
    const QString actions = becomeDocumentSyncChild().value(0);
    SyncComputer computer;
    ModelContext& context = computer.context();
    const QString scratch = QDir(qEnvironmentVariable("TIRN_MIRROR_ROOT")).filePath(QStringLiteral("import.json"));
    for (const QJsonValue& each : QJsonDocument::fromJson(syncFileBytes(actions)).array()) {
        const QJsonObject action = each.toObject();
        if (action.contains(QStringLiteral("add"))) {
            computer.addNote(action.value(QStringLiteral("add")).toString());
        } else if (action.contains(QStringLiteral("delete"))) {
            const QUuid id = roadsNoteNamed(context, action.value(QStringLiteral("delete")).toString());
            ASSERT_FALSE(id.isNull());
            DataBackup::recordDeletion(id, DataBackup::TombstoneKind::note, Clock::now(), context);
            context.remove(context.fetchByID<Note>(id));
            ASSERT_TRUE(context.save().has_value());
        } else if (action.contains(QStringLiteral("edit"))) {
            const QUuid id = roadsNoteNamed(context, action.value(QStringLiteral("edit")).toString());
            ASSERT_FALSE(id.isNull());
            editSyncedNote(context, id, action.value(QStringLiteral("text")).toString());
        } else if (action.contains(QStringLiteral("import"))) {
            const QString title = action.value(QStringLiteral("import")).toString();
            BackupPayload document;
            document.app = QStringLiteral("Tirn");
            document.exportedAt =
                QDateTime::fromMSecsSinceEpoch(action.value(QStringLiteral("at")).toInteger(), Qt::UTC);
            NoteDTO note;
            note.id = roadsNoteNamed(context, title);
            ASSERT_FALSE(note.id.isNull());
            note.title = title;
            note.content = action.value(QStringLiteral("text")).toString();
            note.createdAt = document.exportedAt.addDays(-1);
            note.updatedAt = document.exportedAt;
            document.notes.push_back(note);
            roadsImport(context, document, scratch);
        } else if (action.contains(QStringLiteral("export"))) {
            BackupPayload document;
            document.app = QStringLiteral("Tirn");
            document.exportedAt = Clock::now();
            document.tombstones = std::vector<TombstoneDTO>{};
            for (const auto& tombstone : context.fetchOrNone<DeletionTombstone>())
                document.tombstones->push_back({tombstone->recordID, tombstone->typeRaw, tombstone->deletedAt});
            QFile file(action.value(QStringLiteral("export")).toString());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(DataBackup::encode(document).value());
        } else if (action.contains(QStringLiteral("importFile"))) {
            const auto imported =
                await(DataBackup::importFile(action.value(QStringLiteral("importFile")).toString(), context));
            ASSERT_TRUE(imported.has_value()) << qPrintable(imported.error().localizedDescription());
        } else if (action.contains(QStringLiteral("pass"))) {
            computer.syncNow();
        } else if (action.contains(QStringLiteral("state"))) {
            QStringList lines;
            for (const auto& note : context.fetchOrNone<Note>())
                lines << QStringLiteral("note %1|%2|%3|%4")
                             .arg(note->id.toString(QUuid::WithoutBraces), note->title, note->content)
                             .arg(note->updatedAt.toMSecsSinceEpoch());
            for (const auto& tombstone : context.fetchOrNone<DeletionTombstone>())
                lines << QStringLiteral("tombstone %1|%2")
                             .arg(tombstone->recordID.toString(QUuid::WithoutBraces))
                             .arg(tombstone->deletedAt.toMSecsSinceEpoch());
            lines.sort();
            QFile file(action.value(QStringLiteral("state")).toString());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(lines.join(QLatin1Char('\n')).toUtf8());
        } else if (action.contains(QStringLiteral("clock"))) {
            QFile file(action.value(QStringLiteral("clock")).toString());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray::number(DocumentClock(SyncFolderDocuments::deviceID()).offsetMs()));
        }
    }
    Clock::clearOverride();
}

class DocumentSyncClockRoads : public SkewedDocumentComputers {
protected:
    QString scratch(const QString& name) const { return QDir(TestEnvironment::root()).filePath(name); }
    // What `c` does at the real time `second` (from the test's start), as its clock reads it.
    void step(const Computer& c, qint64 second, const QJsonArray& actions)
    {
        const QString file = scratch(QStringLiteral("actions.json"));
        putSyncFile(file, QJsonDocument(actions).toJson(QJsonDocument::Compact));
        const int code =
            runAt(c, second, QStringLiteral("DocumentSyncClockRoadsStep.Child"), QStringLiteral("roads"), file);
        ASSERT_EQ(code, 0) << qPrintable(QJsonDocument(actions).toJson(QJsonDocument::Compact));
    }
    qint64 clockOf(const Computer& c, qint64 second)
    {
        const QString file = scratch(QStringLiteral("clock.txt"));
        step(c, second, QJsonArray{QJsonObject{{QStringLiteral("clock"), file}}});
        return syncFileBytes(file).toLongLong();
    }
    QString stateOf(const Computer& c, qint64 second)
    {
        const QString file = scratch(QStringLiteral("state.txt"));
        step(c, second, QJsonArray{QJsonObject{{QStringLiteral("state"), file}}});
        return QString::fromUtf8(syncFileBytes(file));
    }
    static QJsonObject pass() { return QJsonObject{{QStringLiteral("pass"), true}}; }
};

TEST_F(DocumentSyncClockRoads, EditsMadeAfterADeletionInRealTimeOutliveItOnEveryRoad)
{
    const std::vector<Computer> all = {
        computer(QStringLiteral("right"), 0), computer(QStringLiteral("ahead"), 2 * roadsDayMs),
        computer(QStringLiteral("behind"), -2 * roadsDayMs), computer(QStringLiteral("hour"), 3600000)};
    const auto title = [](size_t d, size_t e, int k) { return QStringLiteral("note %1 %2 %3").arg(d).arg(e).arg(k); };
    // The notes each round deletes: five for each other computer.
    qint64 second = 0;
    QJsonArray adds;
    for (size_t d = 0; d < all.size(); ++d) {
        for (size_t e = 0; e < all.size(); ++e) {
            for (int k = 0; k < 5 && e != d; ++k)
                adds.append(QJsonObject{{QStringLiteral("add"), title(d, e, k)}});
        }
    }
    adds.append(pass());
    step(all[0], second += 10, adds);
    // Every computer writes the document a few times, each reading the others' writes: each has
    // learnt how far its clock runs.
    int passing = 0;
    const auto meet = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            for (const Computer& c : all)
                step(c, second += 2,
                     QJsonArray{QJsonObject{{QStringLiteral("add"), QStringLiteral("de passage %1").arg(passing++)}},
                                pass()});
        }
    };
    meet(3);

    std::vector<std::pair<QString, QString>> kept;     // title, text
    std::vector<std::pair<QString, qint64>> deletions; // a title each deletion covers, its time
    second = 1000;
    for (size_t d = 0; d < all.size(); ++d) {
        meet(1);
        const qint64 deletion = second += 10;
        QJsonArray removing;
        for (size_t e = 0; e < all.size(); ++e) {
            for (int k = 0; k < 5 && e != d; ++k)
                removing.append(QJsonObject{{QStringLiteral("delete"), title(d, e, k)}});
        }
        const QString exported = scratch(QStringLiteral("export-%1.json").arg(d));
        removing.append(QJsonObject{{QStringLiteral("export"), exported}});
        removing.append(pass());
        step(all[d], deletion, removing);
        deletions.push_back({title(d, d == 0 ? 1 : 0, 0), deletion});
        for (qint64 delay : {30, 240}) {
            for (size_t e = 0; e < all.size(); ++e) {
                if (e == d)
                    continue;
                const int k = delay == 30 ? 0 : 2;
                const QString typed = QStringLiteral("tapée sur %1, %2 s après").arg(e).arg(delay);
                const QString imported = QStringLiteral("importée sur %1, %2 s après").arg(e).arg(delay);
                QJsonArray editing{
                    QJsonObject{{QStringLiteral("edit"), title(d, e, k)}, {QStringLiteral("text"), typed}},
                    QJsonObject{{QStringLiteral("import"), title(d, e, k + 1)},
                                {QStringLiteral("text"), imported},
                                {QStringLiteral("at"), m_startMs + (deletion + delay) * 1000}}};
                kept.push_back({title(d, e, k), typed});
                kept.push_back({title(d, e, k + 1), imported});
                // And 30 s after it, an edit of its own that the deleter's export comes over later.
                if (delay == 30) {
                    const QString before = QStringLiteral("tapée sur %1 avant l'import de la suppression").arg(e);
                    editing.append(
                        QJsonObject{{QStringLiteral("edit"), title(d, e, 4)}, {QStringLiteral("text"), before}});
                    kept.push_back({title(d, e, 4), before});
                } else {
                    editing.append(QJsonObject{{QStringLiteral("importFile"), exported}});
                }
                step(all[e], deletion + delay, editing);
            }
        }
        second = deletion + 300;
        for (int round = 0; round < 2; ++round) {
            for (const Computer& c : all)
                step(c, second += 10, QJsonArray{pass()});
        }
        second += 1000;
    }

    const QString onRight = stateOf(all[0], second += 10);
    for (const auto& [note, text] : kept) {
        if (!onRight.contains(QStringLiteral("|%1|%2|").arg(note, text)))
            ADD_FAILURE() << "lost « " << qPrintable(text) << " » (" << qPrintable(note) << ")";
    }
    for (size_t c = 1; c < all.size(); ++c)
        EXPECT_EQ(stateOf(all[c], second += 10).toStdString(), onRight.toStdString()) << qPrintable(all[c].root);
    // Each deletion counts from about when it was made.
    for (const auto& [note, at] : deletions) {
        const qsizetype line = onRight.indexOf(QStringLiteral("|") + note + QStringLiteral("|"));
        ASSERT_GE(line, 0) << qPrintable(note);
        const QString id = onRight.mid(onRight.lastIndexOf(QLatin1Char('\n'), line) + 6, 36);
        const qsizetype tombstone = onRight.indexOf(QStringLiteral("tombstone ") + id + QLatin1Char('|'));
        ASSERT_GE(tombstone, 0) << qPrintable(note);
        const qint64 counted = onRight.mid(tombstone + 10 + 37, 13).toLongLong();
        EXPECT_NEAR(double(counted - m_startMs) / 1000.0, double(at), 20.0) << qPrintable(note);
    }
}

} // namespace

namespace {

// A whole-data file planted in the sync folder, of a later version than any computer wrote, whose
// "deviceClocks" names 64 computers stamped in 2286 besides its writer: every computer merges its
// data, no computer's clock moves, and after five passes every store is the same.
TEST_F(DocumentSyncClockRoads, APlantedFileOfComputersIn2286MovesNoClockAndSplitsNoComputers)
{
    const std::vector<Computer> all = {
        computer(QStringLiteral("right"), 0), computer(QStringLiteral("ahead"), 2 * roadsDayMs),
        computer(QStringLiteral("behind"), -2 * roadsDayMs), computer(QStringLiteral("hour"), 3600000)};
    qint64 second = 0;
    for (int round = 0; round < 3; ++round) {
        for (size_t c = 0; c < all.size(); ++c)
            step(all[c], second += 2,
                 QJsonArray{QJsonObject{{QStringLiteral("add"), QStringLiteral("de passage %1 %2").arg(round).arg(c)}},
                            pass()});
    }
    std::vector<qint64> learnt;
    for (const Computer& c : all)
        learnt.push_back(clockOf(c, second += 2));

    const QJsonObject written = syncEnvelopeJson(syncFileBytes(syncDataPath()));
    BackupPayload planted;
    planted.app = QStringLiteral("Tirn");
    planted.exportedAt = QDateTime::fromMSecsSinceEpoch(m_startMs + second * 1000, Qt::UTC);
    planted.notes.push_back(
        syncNote(QStringLiteral("plantée"), QStringLiteral("d'un fichier posé là"), planted.exportedAt));
    const QString writer = QStringLiteral("DDDDDDDD-0000-0000-0000-000000000000");
    QJsonObject clocks;
    clocks.insert(
        writer,
        QJsonObject{{QStringLiteral("stamp"), HybridClock(writer).stampSave(m_startMs + second * 1000, QString())}});
    for (int n = 1; n <= DeviceClocks::maxComputers; ++n) {
        const QString device = QStringLiteral("DDDDDDDD-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
        clocks.insert(device,
                      QJsonObject{{QStringLiteral("stamp"), HybridClock(device).stampSave(9999999999999, QString())},
                                  {QStringLiteral("moves"), QJsonArray{QJsonArray{1, 29 * roadsDayMs}}},
                                  {QStringLiteral("ahead"), QJsonObject{}}});
    }
    const QJsonObject envelope{
        {QStringLiteral("data"), QJsonDocument::fromJson(DataBackup::encode(planted).value()).object()},
        {QStringLiteral("deviceID"), writer},
        {QStringLiteral("schema"), 1},
        {QStringLiteral("updatedAt"), planted.exportedAt.toString(Qt::ISODateWithMs)},
        {QStringLiteral("version"), written.value(QStringLiteral("version")).toInteger() + 100},
        {DeviceClocks::memberName, clocks}};
    putSyncFile(syncDataPath(), QJsonDocument(envelope).toJson());

    for (int round = 0; round < 5; ++round) {
        for (const Computer& c : all)
            step(c, second += 2, QJsonArray{pass()});
    }
    const QString onRight = stateOf(all[0], second += 2);
    EXPECT_TRUE(onRight.contains(QStringLiteral("|plantée|"))) << onRight.toStdString();
    for (size_t c = 0; c < all.size(); ++c) {
        SCOPED_TRACE(all[c].root.toStdString());
        EXPECT_EQ(stateOf(all[c], second += 2).toStdString(), onRight.toStdString());
        EXPECT_NEAR(double(clockOf(all[c], second += 2)), double(learnt[c]), 60000.0);
    }
}

} // namespace
