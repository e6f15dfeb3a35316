// An exchange file read from disk a chunk at a time: it is checked whole first, by the same
// rules and with the same reasons as the document decoded in memory; its chunks hold the same
// entries in the order the import merges them; the file is read back as the chunks are asked
// for; and importing the file ends as merging the decoded document does.
#include "backup/BackupDocumentReader.h"

#include "backup/CloudMigratorCopy.h"
#include "backup/DataBackup.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "model/DeletionTombstone.h"
#include "model/Note.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelStore.h"
#include "model/store/SqliteChangeJournal.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/Await.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

const QDateTime readerT0(QDate(2025, 4, 7), QTime(8, 30, 0), Qt::UTC);

QUuid nthID(int kind, int i)
{
    return QUuid(
        QStringLiteral("%1-0000-4000-8000-%2").arg(kind, 8, 10, QLatin1Char('0')).arg(i, 12, 10, QLatin1Char('0')));
}

// A document with entries in every list, several chunks' worth in the long ones.
BackupPayload everyList()
{
    BackupPayload p;
    p.app = QStringLiteral("Tirn");
    p.exportedAt = readerT0;
    for (int i = 0; i < 2; ++i) {
        PromptDTO prompt;
        prompt.id = nthID(1, i);
        prompt.name = QStringLiteral("prompt %1").arg(i);
        prompt.prompt = QStringLiteral("texte");
        prompt.createdAt = readerT0;
        prompt.sortOrder = i;
        p.prompts.push_back(prompt);
    }
    ModeDTO mode;
    mode.id = nthID(2, 0);
    mode.name = QStringLiteral("Courriel");
    mode.icon = QStringLiteral("envelope");
    mode.createdAt = readerT0;
    p.modes = {mode};
    for (int i = 0; i < 250; ++i) {
        NoteDTO note;
        note.id = nthID(3, i);
        note.title = QStringLiteral("note %1").arg(i);
        note.content = QStringLiteral("« contenu » \"%1\"\n\tà la ligne \\ fin").arg(i);
        note.createdAt = readerT0.addDays(-i);
        note.updatedAt = readerT0;
        p.notes.push_back(note);
    }
    for (int i = 0; i < 250; ++i) {
        DictionaryDTO entry;
        entry.id = nthID(4, i);
        entry.term = QStringLiteral("Tirn %1").arg(i);
        entry.createdAt = readerT0;
        p.dictionary.push_back(entry);
    }
    for (int i = 0; i < 350; ++i) {
        TranscriptionDTO t;
        t.id = nthID(5, i);
        t.text = QStringLiteral("dictée numéro %1 {avec} [des] crochets, \"guillemets\" et \\ barres").arg(i);
        t.createdAt = readerT0.addSecs(-i * 60);
        t.duration = 1.5;
        t.modeName = QStringLiteral("Normal");
        t.transcriptionProvider = QStringLiteral("groq");
        t.transcriptionModel = QStringLiteral("whisper");
        if (i % 2 == 0)
            t.rawWhisperText = t.text.toLower();
        p.transcriptions.push_back(t);
    }
    for (int i = 0; i < 120; ++i)
        p.learning.push_back({nthID(6, i), readerT0, QStringLiteral("newEntry"), QStringLiteral("t"),
                              QStringLiteral("r"), std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt,
                              QStringLiteral("pending"), std::nullopt, std::nullopt});
    for (int i = 0; i < 450; ++i)
        p.usage.push_back({nthID(7, i), readerT0, QStringLiteral("groq"), QStringLiteral("w"),
                           QStringLiteral("transcription"), 1, 2, 0.5, 0.001});
    p.tombstones = std::vector<TombstoneDTO>();
    for (int i = 0; i < 4500; ++i)
        p.tombstones->push_back({nthID(8, i), QStringLiteral("note"), readerT0});
    p.transformStats = std::vector<TransformStatDTO>();
    for (int i = 0; i < 500; ++i)
        p.transformStats->push_back({nthID(9, i), 1, 10, QStringLiteral("ai"), readerT0});
    MonthlyBucketDTO month;
    month.id = nthID(10, 0);
    month.year = 2024;
    month.month = 6;
    month.updatedAt = readerT0;
    p.statsBuckets = std::vector<MonthlyBucketDTO>{month};
    p.widgetLayouts = QMap<QString, QStringList>{{QStringLiteral("small"), {QStringLiteral("words")}}};
    p.widgetLayoutsUpdatedAt = readerT0;
    return p;
}

std::unique_ptr<QIODevice> deviceOf(const QByteArray& bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

template <typename T>
void append(std::vector<T>& into, const std::vector<T>& from)
{
    into.insert(into.end(), from.begin(), from.end());
}

template <typename T>
void append(std::optional<std::vector<T>>& into, const std::optional<std::vector<T>>& from)
{
    if (!from)
        return;
    if (!into)
        into.emplace();
    append(*into, *from);
}

// The document as Qt writes it, on one line: the broken variants are made from it.
QByteArray compact(const BackupPayload& p)
{
    return QJsonDocument::fromJson(DataBackup::encode(p).value()).toJson(QJsonDocument::Compact);
}

// The reader's verdict on `bytes`: its error, or nothing.
std::optional<std::string> readerError(const QByteArray& bytes)
{
    auto reader = BackupDocumentReader::open(deviceOf(bytes), 100);
    return reader ? std::nullopt : std::optional<std::string>(reader.error().toStdString());
}

std::optional<std::string> decoderError(const QByteArray& bytes)
{
    auto decoded = DataBackup::decode(bytes);
    return decoded ? std::nullopt : std::optional<std::string>(decoded.error().localizedDescription().toStdString());
}

TEST(BackupDocumentReader, ChunksHoldTheDecodedEntriesInTheOrderTheImportMergesThem)
{
    const QByteArray bytes = DataBackup::encode(everyList()).value();
    const BackupPayload decoded = DataBackup::decode(bytes).value();
    auto reader = BackupDocumentReader::open(deviceOf(bytes), 100);
    ASSERT_TRUE(reader.has_value()) << reader.error().toStdString();
    EXPECT_EQ((*reader)->total(), CloudMigrator::totalItemCount(decoded));

    BackupPayload joined = (*reader)->header();
    std::vector<BackupPayload> chunks;
    while (true) {
        auto chunk = (*reader)->next();
        ASSERT_TRUE(chunk.has_value()) << chunk.error().toStdString();
        if (!*chunk)
            break;
        chunks.push_back(std::move(**chunk));
    }
    for (const BackupPayload& c : chunks) {
        append(joined.prompts, c.prompts);
        append(joined.modes, c.modes);
        append(joined.notes, c.notes);
        append(joined.dictionary, c.dictionary);
        append(joined.transcriptions, c.transcriptions);
        append(joined.learning, c.learning);
        append(joined.usage, c.usage);
        append(joined.tombstones, c.tombstones);
        append(joined.transformStats, c.transformStats);
        append(joined.statsBuckets, c.statsBuckets);
        append(joined.usageBuckets, c.usageBuckets);
    }
    // Every entry once, as decoded: the same document again.
    EXPECT_EQ(DataBackup::encode(joined).value(), bytes);

    // One list a chunk, never all of a long one: tombstones first, by 2,000; prompts, modes and
    // notes by 100, dictionary entries by 200; dictations and suggestions by 100, usage by 200,
    // correction counts and aggregates by 400.
    struct Run {
        const char* list;
        std::vector<size_t> sizes;
    };
    const Run runs[] = {{"tombstones", {2000, 2000, 500}},
                        {"prompts", {2}},
                        {"modes", {1}},
                        {"dictionary", {200, 50}},
                        {"notes", {100, 100, 50}},
                        {"transcriptions", {100, 100, 100, 50}},
                        {"learning", {100, 20}},
                        {"usage", {200, 200, 50}},
                        {"transformStats", {400, 100}},
                        {"statsBuckets", {1}}};
    const auto listsOf = [](const BackupPayload& c) {
        std::vector<std::pair<std::string, size_t>> held;
        const auto add = [&held](const char* name, size_t n) {
            if (n > 0)
                held.emplace_back(name, n);
        };
        add("tombstones", c.tombstones ? c.tombstones->size() : 0);
        add("prompts", c.prompts.size());
        add("modes", c.modes.size());
        add("dictionary", c.dictionary.size());
        add("notes", c.notes.size());
        add("transcriptions", c.transcriptions.size());
        add("learning", c.learning.size());
        add("usage", c.usage.size());
        add("transformStats", c.transformStats ? c.transformStats->size() : 0);
        add("statsBuckets", c.statsBuckets ? c.statsBuckets->size() : 0);
        add("usageBuckets", c.usageBuckets ? c.usageBuckets->size() : 0);
        return held;
    };
    std::vector<std::pair<std::string, size_t>> expected;
    for (const Run& r : runs)
        for (size_t n : r.sizes)
            expected.emplace_back(r.list, n);
    ASSERT_EQ(chunks.size(), expected.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        const auto held = listsOf(chunks[i]);
        ASSERT_EQ(held.size(), 1u) << "chunk " << i;
        EXPECT_EQ(held.front(), expected[i]) << "chunk " << i;
    }
    // A list the document leaves out stays out.
    for (const BackupPayload& c : chunks)
        EXPECT_FALSE(c.usageBuckets.has_value());
}

TEST(BackupDocumentReader, ABrokenDocumentIsRefusedWholeForTheDecodersReason)
{
    const QByteArray valid = compact(everyList());
    const QByteArray late = QByteArray("\"transformStats\"");
    QByteArray badLateEntry = valid;
    // The last correction count's date, far into the file.
    const qsizetype lastDate = badLateEntry.lastIndexOf("\"createdAt\":\"2025-04-07T08:30:00.000Z\"");
    ASSERT_GT(lastDate, badLateEntry.indexOf(late));
    badLateEntry.replace(lastDate, 38, "\"createdAt\":\"2025-04-07\"");
    QByteArray twoBroken = badLateEntry;
    twoBroken.replace("\"app\":\"Tirn\",", "");
    QByteArray brokenThenValid = valid;
    brokenThenValid.replace("{\"app\":\"Tirn\",", "{\"app\":\"Tirn\",\"usage\":[{\"id\":1}],");
    QByteArray modesNotAList = valid;
    modesNotAList.replace("\"modes\":[", "\"modes\":{\"x\":[");
    modesNotAList.replace("],\"notes\":", "]},\"notes\":");

    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"not JSON", "pas du JSON"},
        {"a list", "[1, 2]"},
        {"empty", ""},
        {"white space", "  \n"},
        {"an unclosed object", "{"},
        {"garbage after it", valid + " x"},
        {"a trailing comma", "{\"schema\":1,}"},
        {"a comma missing", "{\"schema\":1 \"app\":\"Tirn\"}"},
        {"a colon missing", "{\"schema\" 1}"},
        {"a name that is no string", "{1:2}"},
        {"entries without a comma", "{\"prompts\":[{} {}]}"},
        {"a half character", "{\"app\":\"Tirn\xc3"},
        {"a list with a trailing comma", "{\"prompts\":[{},]}"},
        {"a bad value in an unknown member", "{\"autre\":[tru],\"schema\":1}"},
        {"bad UTF-8 in an unknown member", "{\"autre\":\"\xff\",\"schema\":1}"},
        {"an entry broken late in the file", badLateEntry},
        {"a header rule broken before a late entry", twoBroken},
        {"a list broken before an earlier list", modesNotAList},
        {"a broken list replaced by a later valid one", brokenThenValid},
        {"a byte-order mark", "\xEF\xBB\xBF" + valid},
        {"valid", valid},
        {"as the program writes it", DataBackup::encode(everyList()).value()},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(readerError(bytes), decoderError(bytes)) << name;
    // Cut anywhere, the file is refused, for the parser's reason.
    for (qsizetype cut = 1; cut < valid.size(); cut += valid.size() / 97) {
        const auto error = readerError(valid.left(cut));
        ASSERT_TRUE(error.has_value()) << cut;
        EXPECT_EQ(*error, *decoderError(valid.left(cut))) << cut;
    }
}

TEST(BackupDocumentReader, TheFileIsReadBackAsItsChunksAreAskedFor)
{
    BackupPayload p = everyList();
    for (int i = 350; i < 6000; ++i) {
        TranscriptionDTO t = p.transcriptions.front();
        t.id = nthID(5, i);
        p.transcriptions.push_back(t);
    }
    const QByteArray bytes = DataBackup::encode(p).value();
    auto device = deviceOf(bytes);
    QIODevice* watched = device.get();
    auto reader = BackupDocumentReader::open(std::move(device), 100);
    ASSERT_TRUE(reader.has_value());
    // Up to the first hundred dictations: the reading stands well before the file's end.
    for (int chunk = 0; chunk < 3 + 1 + 1 + 2 + 3 + 1; ++chunk)
        ASSERT_TRUE((*reader)->next().has_value());
    EXPECT_LT(watched->pos(), bytes.indexOf("\"transformStats\"") / 2);

    // A file that changed since it was checked is refused at the next chunk.
    auto* buffer = static_cast<QBuffer*>(watched);
    buffer->buffer().append(' ');
    const auto changed = (*reader)->next();
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error(), QStringLiteral("Le fichier a changé pendant sa lecture."));
}

// Two stores on their own files, one imported from the file, the other merged from the same
// document decoded in memory.
class DocumentFileImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
        Clock::setOverride([] { return readerT0; });
    }
    void TearDown() override { Clock::clearOverride(); }

    static std::shared_ptr<ModelContainer> store(const QString& name)
    {
        const QString path = QDir(AppPaths::appSupportDir()).filePath(name + QStringLiteral("/tirn-cloudkit.store"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        auto opened = ModelContainer::open({{QString::fromLatin1(ModelStore::cloudConfigurationName), path,
                                             ModelStore::syncedModels(), std::make_shared<SqliteChangeJournal>()}});
        EXPECT_TRUE(opened.has_value());
        return opened ? *opened : nullptr;
    }

    // What a store holds, as its document of a fixed date.
    static QByteArray contents(ModelContainer& container)
    {
        return DataBackup::encode(DataBackup::makePayload(container.mainContext(), readerT0)).value();
    }

    static void seed(ModelContext& context)
    {
        // Deleted by the document's tombstone; a note of the document keeps its edit.
        auto gone = std::make_shared<Note>(QStringLiteral("effacée"), QStringLiteral("x"), false);
        gone->id = nthID(8, 0);
        gone->updatedAt = readerT0.addDays(-3);
        context.insert(gone);
        auto edited = std::make_shared<Note>(QStringLiteral("ancienne"), QStringLiteral("y"), false);
        edited->id = nthID(3, 120);
        edited->updatedAt = readerT0.addDays(-3);
        context.insert(edited);
        ASSERT_TRUE(context.save().has_value());
    }

    static QString writeFile(const QByteArray& bytes)
    {
        const QString path = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("import.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
};

TEST_F(DocumentFileImport, AFileEndsAsItsDocumentMergedInMemory)
{
    BackupPayload p = everyList();
    // The same note twice, the later entry newer: it wins over the first, which a chunk
    // before it created.
    NoteDTO again = p.notes[10];
    again.title = QStringLiteral("note 10, reprise");
    again.updatedAt = readerT0.addSecs(60);
    p.notes.push_back(again);
    const QByteArray bytes = DataBackup::encode(p).value();

    auto fromFile = store(QStringLiteral("file"));
    auto inMemory = store(QStringLiteral("memory"));
    seed(fromFile->mainContext());
    seed(inMemory->mainContext());
    const auto imported = test::await(DataBackup::importFile(writeFile(bytes), fromFile->mainContext()));
    ASSERT_TRUE(imported.has_value()) << imported.error().localizedDescription().toStdString();
    const auto merged = DataBackup::apply(DataBackup::decode(bytes).value(), inMemory->mainContext());
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(DataBackup::summaryText(*imported), DataBackup::summaryText(*merged));
    EXPECT_EQ(contents(*fromFile), contents(*inMemory));
    EXPECT_FALSE(fromFile->mainContext().fetchByID<Note>(nthID(8, 0)));
    EXPECT_EQ(fromFile->mainContext().fetchByID<Note>(nthID(3, 10))->title, QStringLiteral("note 10, reprise"));
}

// A file of many tombstones (the kind of entry a document may hold most of, a few dozen bytes
// each): the import takes a few thousand of them at a time, never the whole list at once, and
// ends as a merge at once would: every deletion stored, the note one covers gone, the note
// edited after its deletion kept, an entry not newer than its deletion left out.
TEST_F(DocumentFileImport, AFileOfManyTombstonesIsMergedAFewThousandAtATime)
{
    constexpr int tombstoneCount = 60000;
    auto container = store(QStringLiteral("tombstones"));
    ModelContext& context = container->mainContext();
    auto covered = std::make_shared<Note>(QStringLiteral("effacée"), QStringLiteral("x"), false);
    covered->updatedAt = readerT0.addDays(-3);
    auto edited = std::make_shared<Note>(QStringLiteral("gardée"), QStringLiteral("y"), false);
    edited->updatedAt = readerT0.addDays(-1);
    context.insert(covered);
    context.insert(edited);
    ASSERT_TRUE(context.save().has_value());

    BackupPayload p;
    p.app = QStringLiteral("Tirn");
    p.exportedAt = readerT0;
    p.tombstones = std::vector<TombstoneDTO>();
    for (int i = 0; i < tombstoneCount; ++i)
        p.tombstones->push_back({nthID(8, i), QStringLiteral("note"), readerT0.addDays(-2)});
    (*p.tombstones)[100].recordID = covered->id;
    p.tombstones->back().recordID = edited->id;
    NoteDTO older;
    older.id = nthID(8, 7);
    older.title = QStringLiteral("supprimée ailleurs");
    older.createdAt = readerT0.addDays(-4);
    older.updatedAt = readerT0.addDays(-2);
    p.notes = {older};

    qint64 largestStep = 0;
    qint64 last = 0;
    DataBackup::ImportProgress progress = [&](qint64 done, qint64) {
        largestStep = std::max(largestStep, done - last);
        last = done;
    };
    const auto imported =
        test::await(DataBackup::importFile(writeFile(DataBackup::encode(p).value()), context, progress));
    ASSERT_TRUE(imported.has_value()) << imported.error().localizedDescription().toStdString();
    EXPECT_GT(last, 0);
    EXPECT_LE(largestStep, DataBackup::importChunkSize * BackupDocumentReader::tombstoneRuns);
    EXPECT_EQ(imported->notes, 0);
    EXPECT_EQ(context.fetchCount<DeletionTombstone>().value(), tombstoneCount);
    EXPECT_FALSE(context.fetchByID<Note>(covered->id));
    EXPECT_TRUE(context.fetchByID<Note>(edited->id));
    EXPECT_FALSE(context.fetchByID<Note>(older.id));
}

// A file rewritten in place while the import reads it, four bytes of a text three quarters in
// changed once a tenth of it is merged, its size the same (and in the second case its time
// put back too): the import does not end as a mix of the two versions but changes nothing.
TEST_F(DocumentFileImport, AFileRewrittenInPlaceWhileItIsReadChangesNothing)
{
    BackupPayload p = everyList();
    for (int i = 350; i < 4000; ++i) {
        TranscriptionDTO t = p.transcriptions.front();
        t.id = nthID(5, i);
        t.text = QStringLiteral("texte %1").arg(i, 6, 10, QLatin1Char('0'));
        p.transcriptions.push_back(t);
    }
    const QByteArray bytes = DataBackup::encode(p).value();
    const qsizetype at = bytes.indexOf("\"texte ", bytes.size() * 3 / 4) + 2;
    ASSERT_GT(at, bytes.size() / 2);
    for (const bool timeKept : {false, true}) {
        SCOPED_TRACE(timeKept ? "its time put back" : "its time changed");
        auto container = store(timeKept ? QStringLiteral("rewritten-kept") : QStringLiteral("rewritten"));
        seed(container->mainContext());
        const QByteArray before = contents(*container);
        const QString path = writeFile(bytes);
        // A time the file system keeps exactly, so that putting it back leaves no trace.
        const QDateTime written = QDateTime::currentDateTimeUtc().addSecs(-30);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
        }
        bool rewritten = false;
        DataBackup::ImportProgress progress = [&](qint64 done, qint64 total) {
            if (rewritten || done * 100 < total * 11)
                return;
            rewritten = true;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(at));
            ASSERT_EQ(file.write("TEXT", 4), 4);
            file.close();
            if (timeKept) {
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
            }
        };
        const auto imported = test::await(DataBackup::importFile(path, container->mainContext(), progress));
        ASSERT_TRUE(rewritten);
        ASSERT_EQ(QFileInfo(path).size(), bytes.size());
        if (timeKept) {
            ASSERT_EQ(QFileInfo(path).lastModified(), written);
        }
        ASSERT_FALSE(imported.has_value()) << qPrintable(DataBackup::summaryText(*imported));
        EXPECT_EQ(imported.error().localizedDescription(), QStringLiteral("Le fichier a changé pendant sa lecture."));
        EXPECT_EQ(contents(*container), before);
    }
}

TEST_F(DocumentFileImport, AnEntryBrokenAtTheFileEndChangesNothing)
{
    QByteArray bytes = compact(everyList());
    const qsizetype lastDate = bytes.lastIndexOf("\"createdAt\":\"2025-04-07T08:30:00.000Z\"");
    bytes.replace(lastDate, 38, "\"createdAt\":\"2025-04-07\"");
    auto container = store(QStringLiteral("broken"));
    seed(container->mainContext());
    const QByteArray before = contents(*container);
    const auto imported = test::await(DataBackup::importFile(writeFile(bytes), container->mainContext()));
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().localizedDescription().toStdString(), *decoderError(bytes));
    EXPECT_EQ(contents(*container), before);
}

} // namespace
