// How a document sync pass takes another computer's data in: checked and merged a chunk at a
// time on a worker, in the store's turn, never decoded whole; the same outcome as decoding it.
#include "DocumentSyncFixture.h"
#include "backup/SyncEnvelopeReader.h"
#include "base/SqliteDatabase.h"
#include "model/DeletionTombstone.h"
#include "support/DenseSyncFile.h"

#include <QTimer>

using namespace tirn;
using namespace tirn::test;

namespace {

class DocumentSyncMergeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        chooseDocumentSyncFolder();
        computer = std::make_unique<SyncComputer>();
    }
    std::unique_ptr<SyncComputer> computer;
};

QByteArray envelopeAround(const QJsonValue& data, const QJsonObject& changes = {})
{
    QJsonObject envelope;
    envelope.insert(QStringLiteral("data"), data);
    envelope.insert(QStringLiteral("deviceID"), QStringLiteral("11111111-2222-3333-4444-555555555555"));
    envelope.insert(QStringLiteral("schema"), 1);
    envelope.insert(QStringLiteral("updatedAt"), QStringLiteral("2026-11-02T10:00:00.000Z"));
    envelope.insert(QStringLiteral("version"), 4);
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isUndefined())
            envelope.remove(it.key());
        else
            envelope.insert(it.key(), it.value());
    }
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

// A document of every kind of member, as another computer (or an older version) may write it.
QJsonObject richDocument()
{
    BackupPayload payload;
    payload.app = QStringLiteral("Tirn");
    payload.exportedAt = QDateTime::fromString(QStringLiteral("2026-11-02T10:00:00.123Z"), Qt::ISODateWithMs);
    const QDateTime when = QDateTime::fromString(QStringLiteral("2026-10-01T08:30:00.000Z"), Qt::ISODateWithMs);
    for (int i = 0; i < 130; ++i) {
        NoteDTO note;
        note.id = QUuid::createUuid();
        note.title = QStringLiteral("Note « %1 »\n").arg(i);
        note.content = QStringLiteral("contenu\t%1 \\ \"cité\" é").arg(i);
        note.createdAt = when;
        note.updatedAt = when.addSecs(i);
        payload.notes.push_back(note);
        TranscriptionDTO dictation;
        dictation.id = QUuid::createUuid();
        dictation.text = QStringLiteral("dictée %1").arg(i);
        dictation.createdAt = when.addSecs(-i);
        if (i % 3 == 0)
            dictation.aiCostUSD = 0.0001 * i;
        payload.transcriptions.push_back(dictation);
    }
    payload.tombstones = std::vector<TombstoneDTO>{};
    TombstoneDTO tombstone;
    tombstone.recordID = QUuid::createUuid();
    tombstone.typeRaw = QStringLiteral("note");
    tombstone.deletedAt = when;
    payload.tombstones->push_back(tombstone);
    payload.widgetLayouts = QMap<QString, QStringList>{{QStringLiteral("small"), {QStringLiteral("mots")}}};
    payload.widgetLayoutsUpdatedAt = when;
    return QJsonDocument::fromJson(*DataBackup::encode(payload)).object();
}

} // namespace

// The reader of a whole-data file answers as the decoder does: the same files refused, and for
// the others the same version, digest and count, whatever the layout of the text.
TEST(SyncEnvelopeReaderTest, ReadsAsTheDecoderDoesWithoutDecodingTheDataWhole)
{
    const QJsonObject rich = richDocument();
    QJsonObject noOptional = rich;
    noOptional.remove(QStringLiteral("tombstones"));
    noOptional.remove(QStringLiteral("widgetLayouts"));
    QJsonObject nullOptional = rich;
    nullOptional.insert(QStringLiteral("tombstones"), QJsonValue::Null);
    QJsonObject emptyOptional = rich;
    emptyOptional.insert(QStringLiteral("statsBuckets"), QJsonArray());
    QJsonObject brokenEntry = rich;
    QJsonArray notes = brokenEntry.value(QStringLiteral("notes")).toArray();
    QJsonObject badNote = notes.at(70).toObject();
    badNote.insert(QStringLiteral("updatedAt"), QStringLiteral("hier"));
    notes.replace(70, badNote);
    brokenEntry.insert(QStringLiteral("notes"), notes);
    QJsonObject noNotes = rich;
    noNotes.remove(QStringLiteral("notes"));

    struct Case {
        const char* label;
        QByteArray bytes;
    };
    const QByteArray indented = QJsonDocument::fromJson(envelopeAround(rich)).toJson(QJsonDocument::Indented);
    const Case cases[] = {
        {"compact", envelopeAround(rich)},
        {"indented, data first", indented},
        {"data twice, the last counts", "{\"data\": {}, " + envelopeAround(rich).mid(1)},
        {"optional lists absent", envelopeAround(noOptional)},
        {"an optional list null", envelopeAround(nullOptional)},
        {"an optional list empty", envelopeAround(emptyOptional)},
        {"any schema", envelopeAround(rich, {{QStringLiteral("schema"), 7}})},
        {"version missing", envelopeAround(rich, {{QStringLiteral("version"), QJsonValue::Undefined}})},
        {"version not whole", envelopeAround(rich, {{QStringLiteral("version"), 4.5}})},
        {"device missing", envelopeAround(rich, {{QStringLiteral("deviceID"), QJsonValue::Undefined}})},
        {"date unreadable", envelopeAround(rich, {{QStringLiteral("updatedAt"), QStringLiteral("hier")}})},
        {"data missing", envelopeAround(rich, {{QStringLiteral("data"), QJsonValue::Undefined}})},
        {"data not an object", envelopeAround(QJsonArray{1, 2})},
        {"an entry broken", envelopeAround(brokenEntry)},
        {"a required list missing", envelopeAround(noNotes)},
        {"not JSON", indented.left(indented.size() / 2)},
        {"text after the object", envelopeAround(rich) + " {}"},
        {"no object", "[1, 2, 3]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto decoded = SyncEnvelope::decode(c.bytes);
        const auto read = SyncEnvelopeReader::open(c.bytes);
        ASSERT_EQ(read.has_value(), decoded.has_value()) << (read ? decoded.error() : read.error()).toStdString();
        if (!read)
            continue;
        EXPECT_EQ((*read)->version(), decoded->version);
        EXPECT_EQ((*read)->digest(), SyncEnvelope::payloadDigest(decoded->data));
        EXPECT_EQ((*read)->itemCount(), DataBackup::itemCount(decoded->data));
    }
}

// A pass that brings a large document in merges it on a worker: the window takes its turns
// during the merge, a note written meanwhile is kept, and the result is the whole document.
TEST_F(DocumentSyncMergeTest, ALargeRemoteDocumentIsMergedWhileTheWindowGoesOn)
{
    QStringList titles;
    for (int i = 0; i < 3000; ++i)
        titles << QStringLiteral("Distante %1").arg(i, 4, 10, QLatin1Char('0'));
    putSyncFile(syncDataPath(), envelopeWithNotes(4, titles));

    int turnsWhileMerging = 0;
    bool written = false;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (!computer->container->savesHeld())
            return;
        ++turnsWhileMerging;
        if (!written) {
            written = true;
            auto note = std::make_shared<Note>(QStringLiteral("Écrite pendant la synchro"), QString(), false);
            computer->context().insert(note);
            (void)computer->context().save();
        }
    });
    turn.start();
    computer->syncNow();
    turn.stop();

    EXPECT_GT(turnsWhileMerging, 0) << "the merge held the main thread to its end";
    const QStringList held = computer->noteTitles();
    EXPECT_EQ(held.size(), 3001);
    EXPECT_TRUE(held.contains(QStringLiteral("Écrite pendant la synchro")));
    // What another connection reads: every row saved, once.
    auto other = computer->container->makeContext();
    EXPECT_EQ(other->fetchCount<Note>().value_or(-1), 3001);
    EXPECT_EQ(syncStoredVersion(), 5) << "the merged data, which now differ, were sent back";
    EXPECT_EQ(computer->remoteApplied, 1);
}

// An import of a file and a document sync pass that overlap (switching to another program and
// back starts a pass) bring the same records: each goes in once.
TEST_F(DocumentSyncMergeTest, AnImportAndADocumentSyncPassAtOnceLeaveNoTwoRowsWithOneIdentifier)
{
    BackupPayload payload;
    payload.app = QStringLiteral("Tirn");
    payload.exportedAt = Clock::now();
    const QDateTime when = Clock::now().addDays(-2);
    for (int i = 0; i < 1500; ++i) {
        TranscriptionDTO dictation;
        dictation.id = QUuid::createUuid();
        dictation.text = QStringLiteral("dictée venue d'ailleurs %1").arg(i);
        dictation.createdAt = when.addSecs(i);
        payload.transcriptions.push_back(dictation);
        if (i % 5 == 0) {
            NoteDTO note;
            note.id = QUuid::createUuid();
            note.title = QStringLiteral("Note %1").arg(i);
            note.createdAt = when;
            note.updatedAt = when;
            payload.notes.push_back(note);
        }
    }
    const QByteArray document = *DataBackup::encode(payload);
    const QString file = QDir(TestEnvironment::root()).filePath(QStringLiteral("sauvegarde.json"));
    putSyncFile(file, document);
    QJsonObject envelope = syncEnvelopeJson(envelopeWithNotes(4, {}));
    envelope.insert(QStringLiteral("data"), QJsonDocument::fromJson(document).object());
    putSyncFile(syncDataPath(), QJsonDocument(envelope).toJson());

    bool imported = false;
    bool synced = false;
    auto importing = [&]() -> QCoro::Task<> {
        QCoro::Task<Expected<ImportSummary, Failure>> task = DataBackup::importFile(file, computer->context());
        const auto summary = co_await std::move(task);
        EXPECT_TRUE(summary.has_value());
        imported = true;
    };
    auto syncing = [&]() -> QCoro::Task<> {
        QCoro::Task<> pass = computer->controller.syncNow();
        co_await std::move(pass);
        synced = true;
    };
    // The pass starts while the import checks its file, and each reaches the store in turn.
    QCoro::Task<> first = importing();
    QCoro::Task<> second = syncing();
    ASSERT_TRUE(spinUntil([&] { return imported && synced; }, std::chrono::seconds(60)));

    for (const char* table : {"Transcription", "Note"}) {
        auto doubled = computer->container->database(0).query(
            QStringLiteral("SELECT id FROM \"%1\" GROUP BY id HAVING count(*) > 1").arg(QLatin1String(table)));
        ASSERT_TRUE(doubled.has_value());
        EXPECT_TRUE(doubled->empty()) << table << ": " << doubled->size() << " identifiers on two rows";
    }
    EXPECT_EQ(computer->context().fetchCount<Transcription>().value_or(-1), 1500);
    EXPECT_EQ(computer->context().fetchCount<Note>().value_or(-1), 300);
    QCoro::waitFor(std::move(first));
    QCoro::waitFor(std::move(second));
}

// A document the readers admit can merge, with what this computer holds, into one they would
// refuse however densely written: the pass keeps the folder's file as it is and says why,
// rather than leave one that stops every computer's next pass.
TEST_F(DocumentSyncMergeTest, AMergeThatWouldOutgrowTheReadersLimitKeepsThePreviousFileAndSaysWhy)
{
    QStringList titles;
    for (int i = 0; i < 200; ++i)
        titles << QStringLiteral("Note distante %1").arg(i);
    const QByteArray remote = QJsonDocument::fromJson(envelopeWithNotes(4, titles)).toJson(QJsonDocument::Compact);
    SyncFolderDocuments::setFileLimitForTests(remote.size() + 1024);
    const auto unlimit = qScopeGuard([] { SyncFolderDocuments::setFileLimitForTests(0); });
    putSyncFile(syncDataPath(), remote);
    computer->addNote(QStringLiteral("Locale ") + QString(1024, QLatin1Char('x')));

    computer->syncNow();
    EXPECT_EQ(computer->noteTitles().size(), 201);
    EXPECT_TRUE(syncFileBytes(syncDataPath()) == remote);
    ASSERT_FALSE(computer->messages.isEmpty());
    EXPECT_TRUE(computer->messages.last().startsWith(
        QStringLiteral("Synchro : trop volumineux pour être lu par les autres appareils (")))
        << computer->messages.last().toStdString();
    EXPECT_FALSE(computer->messages.contains(QStringLiteral("Données envoyées vers le dossier de synchronisation.")));
    EXPECT_NE(syncStoredVersion(), 5);

    // Every computer still reads the folder's file at its next pass.
    auto read = await(SyncFolderDocuments::readFile(SyncFolderDocuments::dataFileName, false));
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->has_value());
}

// The densest file the readers take, near their limit: merged, it is written back within the
// limit (without the layout that would take it past), every computer reads it, and a note made
// after it reaches the folder at the next pass.
TEST_F(DocumentSyncMergeTest, TheDensestFileTheReadersTakeIsWrittenBackAndLaterChangesTravel)
{
    constexpr qint64 limit = 256 * 1024;
    SyncFolderDocuments::setFileLimitForTests(limit);
    const auto unlimit = qScopeGuard([] { SyncFolderDocuments::setFileLimitForTests(0); });
    qint64 tombstones = 0;
    const QByteArray remote = denseTombstoneFile(limit - 2048, &tombstones);
    ASSERT_GT(tombstones, 2000);
    putSyncFile(syncDataPath(), remote);

    const auto folderHolds = [&](const QString& title) -> ::testing::AssertionResult {
        const QByteArray written = syncFileBytes(syncDataPath());
        if (written.size() > limit)
            return ::testing::AssertionFailure() << written.size() << " bytes, over " << limit;
        auto read = SyncEnvelopeReader::open(written);
        if (!read)
            return ::testing::AssertionFailure() << "unreadable: " << read.error().toStdString();
        const auto envelope = SyncEnvelope::decode(written);
        if (!envelope || !envelope->data.tombstones || qint64(envelope->data.tombstones->size()) != tombstones)
            return ::testing::AssertionFailure() << "not every tombstone came back";
        const auto& notes = envelope->data.notes;
        if (!title.isEmpty()
            && std::none_of(notes.begin(), notes.end(), [&](const NoteDTO& n) { return n.title == title; }))
            return ::testing::AssertionFailure() << "no note " << title.toStdString();
        return ::testing::AssertionSuccess();
    };
    computer->syncNow();
    EXPECT_EQ(computer->context().fetchCount<DeletionTombstone>().value_or(-1), tombstones);
    ASSERT_FALSE(computer->messages.isEmpty());
    EXPECT_EQ(computer->messages.last(), QStringLiteral("Données envoyées vers le dossier de synchronisation."));
    EXPECT_EQ(syncStoredVersion(), 5);
    EXPECT_TRUE(folderHolds(QString()));

    computer->addNote(QStringLiteral("Après la fusion"));
    computer->syncNow();
    EXPECT_EQ(computer->messages.last(), QStringLiteral("Données envoyées vers le dossier de synchronisation."));
    EXPECT_EQ(syncStoredVersion(), 6);
    EXPECT_TRUE(folderHolds(QStringLiteral("Après la fusion")));
}
