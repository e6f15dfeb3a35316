// Importing exchange documents into a real store file: what is created, updated, merged,
// deleted or left alone, and that a failed import leaves the store as it was.
#include "backup/DataBackup.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "core/StatsSnapshot.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/ModelContainer.h"
#include "model/ModelStore.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/PromptVersion.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/TransformationStat.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

const QDateTime importT0(QDate(2025, 3, 5), QTime(12, 0, 0), Qt::UTC);

class DataImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
        Clock::setOverride([] { return importT0; });
        m_container = ModelStore::makeCloudContainer().value();
    }
    void TearDown() override { Clock::clearOverride(); }

    ModelContext& context() { return m_container->mainContext(); }

    // Every file of the store as the sqlite3 shell prints it.
    QString dump()
    {
        QString all;
        for (const auto& config : m_container->configurations()) {
            QProcess shell;
            shell.start(QStringLiteral("sqlite3"), {config.filePath, QStringLiteral(".dump")});
            EXPECT_TRUE(shell.waitForFinished(30000));
            all += QString::fromUtf8(shell.readAllStandardOutput());
        }
        return all;
    }

    template <typename T>
    qsizetype count()
    {
        return context().fetchCount<T>().value();
    }
    template <typename T>
    std::shared_ptr<T> byID(const QUuid& id)
    {
        return context().fetchByID<T>(id);
    }

    std::shared_ptr<ModelContainer> m_container;
};

PromptDTO promptEntry(const QUuid& id, const QString& name, const QDateTime& createdAt)
{
    PromptDTO e;
    e.id = id;
    e.name = name;
    e.prompt = QStringLiteral("Réécris « ceci »");
    e.createdAt = createdAt;
    e.sortOrder = 1;
    return e;
}

NoteDTO noteEntry(const QUuid& id, const QString& title, const QDateTime& updatedAt)
{
    NoteDTO e;
    e.id = id;
    e.title = title;
    e.content = QStringLiteral("contenu");
    e.createdAt = updatedAt.addDays(-1);
    e.updatedAt = updatedAt;
    return e;
}

ModeDTO modeEntry(const QUuid& id, const QDateTime& createdAt)
{
    ModeDTO e;
    e.id = id;
    e.name = QStringLiteral("Courriel");
    e.icon = QStringLiteral("envelope");
    e.transcriptionProviderRaw = QStringLiteral("groq");
    e.transcriptionModel = QStringLiteral("whisper-large-v3-turbo");
    e.aiProviderRaw = QStringLiteral("claude");
    e.aiModel = QStringLiteral("claude-haiku-4-5");
    e.promptTemplate = QStringLiteral("modèle");
    e.language = QStringLiteral("fr");
    e.createdAt = createdAt;
    return e;
}

TranscriptionDTO dictationEntry(const QUuid& id, const QDateTime& createdAt)
{
    TranscriptionDTO e;
    e.id = id;
    e.text = QStringLiteral("bonjour à tous");
    e.createdAt = createdAt;
    e.duration = 2;
    e.modeName = QStringLiteral("Normal");
    e.transcriptionProvider = QStringLiteral("groq");
    e.transcriptionModel = QStringLiteral("w");
    return e;
}

MonthlyBucketDTO monthEntry(const QUuid& id, qint64 count, qint64 words)
{
    MonthlyBucketDTO e;
    e.id = id;
    e.year = 2024;
    e.month = 11;
    e.count = count;
    e.words = words;
    e.updatedAt = importT0;
    return e;
}

TEST_F(DataImportTest, ImportingTheStoresOwnExportChangesNothing)
{
    auto prompt = std::make_shared<PromptPreset>(QStringLiteral("Résumé"), QStringLiteral("Résume"), 2);
    auto mode = std::make_shared<TranscriptionMode>(QStringLiteral("Courriel"));
    auto note = std::make_shared<Note>(QStringLiteral("Titre"), QStringLiteral("Contenu"), true);
    auto entry = std::make_shared<DictionaryEntry>(QStringLiteral("Tirn"), QStringList{QStringLiteral("tirne")});
    auto dictation = std::make_shared<Transcription>(QStringLiteral("un deux"), 1.5, QStringLiteral("Normal"),
                                                     QStringLiteral("groq"), QStringLiteral("w"), true);
    dictation->categoryRaw = QStringLiteral("email");
    auto purged = std::make_shared<Transcription>(QStringLiteral("trois"), 1, QStringLiteral("Normal"),
                                                  QStringLiteral("groq"), QStringLiteral("w"), false);
    purged->purgeContent(QStringLiteral("test"), QStringLiteral(__FILE__));
    auto learning = std::make_shared<LearningSuggestion>();
    auto usage = std::make_shared<APIUsageRecord>();
    auto stat = std::make_shared<TransformationStat>(2, 10, QStringLiteral("transform"), importT0);
    auto month = std::make_shared<MonthlyStatsBucket>(2024, 6);
    month->count = 4;
    month->modeCountsJSON = QByteArray("{\"Normal\":3}");
    month->setWeekdayCounts({{2, 4}});
    auto day = std::make_shared<DailyUsageBucket>(2024, 6, 1);
    day->callCount = 3;
    auto deleted = std::make_shared<DeletionTombstone>(QUuid::createUuid(), QStringLiteral("note"), importT0);
    // A record edited after its tombstone stays through every import.
    auto survivor = std::make_shared<DeletionTombstone>(note->id, QStringLiteral("note"), importT0.addDays(-1));
    for (const std::shared_ptr<PersistentModel>& r : std::initializer_list<std::shared_ptr<PersistentModel>>{
             prompt, mode, note, entry, dictation, purged, learning, usage, stat, month, day, deleted, survivor})
        context().insert(r);
    ASSERT_TRUE(context().save().has_value());
    saveWidgetLayouts({{QStringLiteral("small"), {QStringLiteral("words")}}}, importT0);

    const BackupPayload payload = DataBackup::makePayload(context());
    const QString before = dump();
    const auto summary = DataBackup::apply(payload, context());
    ASSERT_TRUE(summary.has_value()) << summary.error().localizedDescription().toStdString();
    EXPECT_EQ(*summary, ImportSummary{});
    EXPECT_EQ(DataBackup::summaryText(*summary),
              QStringLiteral("Rien à importer — tout était déjà présent (aucun doublon créé)."));
    EXPECT_EQ(dump(), before);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(DataImportTest, AnIdTwiceInTheFileIsCreatedOnce)
{
    const QUuid id = QUuid::createUuid();
    const QUuid month = QUuid::createUuid();
    BackupPayload p;
    p.prompts = {promptEntry(id, QStringLiteral("A"), importT0),
                 promptEntry(id, QStringLiteral("B"), importT0.addSecs(1))};
    p.notes = {noteEntry(id, QStringLiteral("n"), importT0), noteEntry(id, QStringLiteral("n"), importT0)};
    p.transcriptions = {dictationEntry(id, importT0), dictationEntry(id, importT0)};
    p.statsBuckets = std::vector<MonthlyBucketDTO>{monthEntry(month, 3, 10), monthEntry(month, 5, 7)};
    const auto summary = DataBackup::apply(p, context());
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->prompts, 1);
    EXPECT_EQ(summary->notes, 1);
    EXPECT_EQ(summary->transcriptions, 1);
    EXPECT_EQ(count<PromptPreset>(), 1);
    EXPECT_EQ(count<Note>(), 1);
    EXPECT_EQ(count<Transcription>(), 1);
    ASSERT_EQ(count<MonthlyStatsBucket>(), 1);
    // The second entry meets the first as a stored record: newer wins, buckets merge.
    EXPECT_EQ(byID<PromptPreset>(id)->name, QStringLiteral("B"));
    auto bucket = byID<MonthlyStatsBucket>(month);
    EXPECT_EQ(bucket->count, 5);
    EXPECT_EQ(bucket->words, 10);
    EXPECT_EQ(DataBackup::summaryText(*summary), QStringLiteral("Importé : 1 prompt, 1 note, 1 transcription."));
}

TEST_F(DataImportTest, IntoAnEmptyStoreRecordsKeepTheirIdsAndTakeDefaults)
{
    BackupPayload p;
    p.prompts = {promptEntry(QUuid::createUuid(), QStringLiteral("A"), importT0.addDays(-3)),
                 promptEntry(QUuid::createUuid(), QStringLiteral("B"), importT0.addDays(-2))};
    p.notes = {noteEntry(QUuid::createUuid(), QStringLiteral("n"), importT0)};
    p.modes = {modeEntry(QUuid::createUuid(), importT0.addDays(-4))};
    DictionaryDTO word;
    word.id = QUuid::createUuid();
    word.term = QStringLiteral("Tirn");
    word.createdAt = importT0;
    p.dictionary = {word};
    const auto summary = DataBackup::apply(p, context());
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(DataBackup::summaryText(*summary),
              QStringLiteral("Importé : 2 prompts, 1 mode, 1 note, 1 entrée de dictionnaire."));
    EXPECT_EQ(DataBackup::itemCount(p), 5);

    BackupPayload two;
    two.prompts = p.prompts;
    two.notes = p.notes;
    EXPECT_EQ(DataBackup::summaryText(ImportSummary{2, 0, 1, 0, 0, 0, 0}),
              QStringLiteral("Importé : 2 prompts, 1 note."));

    auto prompt = byID<PromptPreset>(p.prompts[0].id);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->updatedAt, p.prompts[0].createdAt);
    EXPECT_EQ(prompt->createdAt, p.prompts[0].createdAt);
    EXPECT_EQ(prompt->lastEditedDeviceID, QString());
    EXPECT_FALSE(prompt->dedupSalt.isNull());
    EXPECT_NE(prompt->dedupSalt, byID<PromptPreset>(p.prompts[1].id)->dedupSalt);
    auto mode = byID<TranscriptionMode>(p.modes[0].id);
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->iconForegroundColorRaw, QStringLiteral("default"));
    EXPECT_EQ(mode->iconBackgroundColorRaw, QStringLiteral("default"));
    EXPECT_TRUE(mode->sendsDictionaryBias);
    EXPECT_FALSE(mode->sendsReturnAfterInsert);
    EXPECT_EQ(mode->promptTemplate, QStringLiteral("modèle"));
    EXPECT_EQ(byID<DictionaryEntry>(word.id)->origin, QStringLiteral("user"));
    EXPECT_EQ(byID<Note>(p.notes[0].id)->updatedAt, importT0);
}

// One stored record, one entry changed as each row says, imported with a date `seconds` later.
TEST_F(DataImportTest, TheNewerEditWins)
{
    struct Case {
        const char* what;
        int seconds;
        std::function<void(PromptDTO&, ModeDTO&)> change;
        bool promptChanges, modeChanges;
    };
    const Case cases[] = {
        {"equal date", 0, [](PromptDTO& p, ModeDTO& m) { p.name = m.name = QStringLiteral("X"); }, false, false},
        {"one second later", 1, [](PromptDTO& p, ModeDTO& m) { p.name = m.name = QStringLiteral("X"); }, true, true},
        {"blank prompt", 1, [](PromptDTO& p, ModeDTO& m) { p.name = p.prompt = m.name = QString(); }, false, true},
        {"only the template", 60, [](PromptDTO&, ModeDTO& m) { m.promptTemplate = QStringLiteral("autre"); }, false,
         false},
        {"sort order", 60, [](PromptDTO& p, ModeDTO& m) { p.sortOrder = m.sortOrder = 9; }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto prompt = std::make_shared<PromptPreset>(QStringLiteral("Résumé"), QStringLiteral("Résume"), 1);
        prompt->updatedAt = importT0;
        prompt->lastEditedDeviceID = QStringLiteral("ici");
        auto mode = std::make_shared<TranscriptionMode>(QStringLiteral("Courriel"));
        mode->updatedAt = importT0;
        context().insert(prompt);
        context().insert(mode);
        ASSERT_TRUE(context().save().has_value());

        BackupPayload p;
        p.prompts = {DataBackup::makePromptDTO(*prompt)};
        p.modes = {DataBackup::makeModeDTO(*mode)};
        p.prompts[0].updatedAt = p.modes[0].updatedAt = importT0.addSecs(c.seconds);
        p.prompts[0].lastEditedDeviceID = p.modes[0].lastEditedDeviceID = QStringLiteral("là-bas");
        c.change(p.prompts[0], p.modes[0]);
        const PromptPreset promptBefore = *prompt;
        const TranscriptionMode modeBefore = *mode;
        ASSERT_EQ(DataBackup::apply(p, context()).value(), ImportSummary{});

        auto storedPrompt = byID<PromptPreset>(prompt->id);
        auto storedMode = byID<TranscriptionMode>(mode->id);
        EXPECT_EQ(storedPrompt->updatedAt, c.promptChanges ? importT0.addSecs(c.seconds) : importT0);
        EXPECT_EQ(storedPrompt->lastEditedDeviceID, c.promptChanges ? QStringLiteral("là-bas") : QStringLiteral("ici"));
        EXPECT_EQ(storedPrompt->name, c.promptChanges ? p.prompts[0].name : promptBefore.name);
        EXPECT_EQ(storedPrompt->sortOrder, promptBefore.sortOrder);
        EXPECT_EQ(storedMode->updatedAt, c.modeChanges ? importT0.addSecs(c.seconds) : importT0);
        EXPECT_EQ(storedMode->name, c.modeChanges ? p.modes[0].name : modeBefore.name);
        EXPECT_EQ(storedMode->sortOrder, c.modeChanges ? p.modes[0].sortOrder : modeBefore.sortOrder);
        EXPECT_EQ(storedMode->promptTemplate, modeBefore.promptTemplate);
    }
}

TEST_F(DataImportTest, TombstonesAgainstEdits)
{
    const QUuid atDeletion = QUuid::createUuid();
    const QUuid afterDeletion = QUuid::createUuid();
    auto edited = std::make_shared<Note>(QStringLiteral("Courses"), QStringLiteral("lait"), false);
    edited->updatedAt = importT0.addSecs(1);
    auto unedited = std::make_shared<Note>(QStringLiteral("Vieille"), QStringLiteral("x"), false);
    unedited->updatedAt = importT0;
    auto prompt = std::make_shared<PromptPreset>(QStringLiteral("P"), QStringLiteral("p"), 0);
    prompt->updatedAt = importT0;
    for (const std::shared_ptr<PersistentModel>& r :
         std::initializer_list<std::shared_ptr<PersistentModel>>{edited, unedited, prompt})
        context().insert(r);
    context().insert(std::make_shared<PromptVersion>(prompt->id, QStringLiteral("v1"), QStringLiteral("a"),
                                                     PromptVersion::Origin::edit));
    ASSERT_TRUE(context().save().has_value());
    deleteDebugLog();

    BackupPayload p;
    p.tombstones = std::vector<TombstoneDTO>{};
    for (const QUuid& id : {atDeletion, afterDeletion, edited->id, unedited->id, prompt->id})
        p.tombstones->push_back({id, QStringLiteral("note"), importT0});
    p.prompts = {promptEntry(atDeletion, QStringLiteral("à la suppression"), importT0),
                 promptEntry(afterDeletion, QStringLiteral("après"), importT0.addSecs(1))};
    const auto summary = DataBackup::apply(p, context());
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->prompts, 1);
    EXPECT_FALSE(byID<PromptPreset>(atDeletion));
    EXPECT_TRUE(byID<PromptPreset>(afterDeletion));
    EXPECT_TRUE(byID<Note>(edited->id));
    EXPECT_FALSE(byID<Note>(unedited->id));
    EXPECT_FALSE(byID<PromptPreset>(prompt->id));
    EXPECT_EQ(count<PromptVersion>(), 0);
    EXPECT_EQ(count<DeletionTombstone>(), 5);
    EXPECT_TRUE(readDebugLog().contains(
        QStringLiteral("APP delete-vs-édition : « Courses » conservée (édition postérieure à la suppression)")));

    // Deleted again, after the edit that kept it: the later deletion is the one that counts
    // (the stored tombstone moves to it) and the note goes. An earlier one changes nothing.
    const auto deletedAt = [&](const QUuid& id) {
        const auto all = context().fetch<DeletionTombstone>().value();
        for (const auto& t : all)
            if (t->recordID == id)
                return t->deletedAt;
        return QDateTime();
    };
    BackupPayload earlier;
    earlier.tombstones = std::vector<TombstoneDTO>{{edited->id, QStringLiteral("note"), importT0.addDays(-1)}};
    ASSERT_TRUE(DataBackup::apply(earlier, context()).has_value());
    EXPECT_TRUE(byID<Note>(edited->id));
    EXPECT_EQ(deletedAt(edited->id), importT0);
    BackupPayload later;
    later.tombstones = std::vector<TombstoneDTO>{{edited->id, QStringLiteral("note"), importT0.addDays(1)}};
    ASSERT_TRUE(DataBackup::apply(later, context()).has_value());
    EXPECT_FALSE(byID<Note>(edited->id));
    EXPECT_EQ(deletedAt(edited->id), importT0.addDays(1));
    EXPECT_EQ(count<DeletionTombstone>(), 5);
}

// A deletion dated beyond tomorrow (a clock that was wrong) counts from when the first computer
// took it in, and that date travels on: an edit made afterwards on a computer that had not
// seen it yet outlives it on every computer, merged in memory or in chunks; the same file
// taken in again changes nothing.
TEST_F(DataImportTest, ADeletionDatedInTheFutureCountsFromItsArrivalAndALaterEditOutlivesIt)
{
    std::vector<StoreConfiguration> elsewhere = m_container->configurations();
    for (StoreConfiguration& file : elsewhere) {
        file.filePath = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("autre-") + file.name + ".store");
        file.journal.reset();
    }
    auto opened = ModelContainer::open(std::move(elsewhere));
    ASSERT_TRUE(opened.has_value());
    std::shared_ptr<ModelContainer> other = *opened;
    struct Computer {
        const char* name;
        ModelContext& context;
        bool inChunks;
    };
    Computer b{"B, in memory", context(), false};
    Computer c{"C, in chunks", other->mainContext(), true};
    const QUuid id = QUuid::createUuid();
    for (Computer* computer : {&b, &c}) {
        auto note = std::make_shared<Note>(QStringLiteral("Courses"), QStringLiteral("lait"), false);
        note->id = id;
        note->updatedAt = importT0.addSecs(-60);
        computer->context.insert(note);
        ASSERT_TRUE(computer->context.save().has_value());
    }
    // Outlives the test: the clock may be read until the fixture puts its own back.
    static QDateTime now;
    now = importT0;
    Clock::setOverride([] { return now; });
    const auto merge = [](Computer& computer, BackupPayload document, const QDateTime& at) {
        now = at;
        return computer.inChunks ? test::await(DataBackup::applyInChunks(std::move(document), computer.context, {}))
                                 : DataBackup::apply(document, computer.context);
    };
    const auto documentOf = [](Computer& computer, const QDateTime& at) {
        now = at;
        return DataBackup::makePayload(computer.context, at);
    };
    const auto deletedAt = [&id](ModelContext& context) {
        const auto tombstones = context.fetchOrNone<DeletionTombstone>();
        for (const auto& t : tombstones)
            if (t->recordID == id)
                return t->deletedAt;
        return QDateTime();
    };

    // Deleted on a computer whose clock said ten days ahead; B takes it in now.
    const QDateTime wrong = importT0.addDays(10);
    BackupPayload deleted;
    deleted.app = QStringLiteral("Tirn");
    deleted.exportedAt = wrong;
    deleted.tombstones = std::vector<TombstoneDTO>{{id, QStringLiteral("note"), wrong}};
    deleteDebugLog();
    ASSERT_TRUE(merge(b, deleted, importT0).has_value());
    EXPECT_FALSE(b.context.fetchByID<Note>(id));
    EXPECT_EQ(deletedAt(b.context), importT0);
    debuglog_testing::flush();
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("APP suppression datée du futur (%1) comptée au %2, date de sa "
                                                       "réception ici : %3")
                                            .arg(wrong.toString(Qt::ISODate), importT0.toString(Qt::ISODate),
                                                 id.toString(QUuid::WithoutBraces).toUpper())));

    // C's user edits the note before B's data reach C; then each takes the other's in.
    auto onC = c.context.fetchByID<Note>(id);
    ASSERT_TRUE(onC);
    onC->content = QStringLiteral("lait, pain");
    onC->updatedAt = importT0.addDays(5);
    ASSERT_TRUE(c.context.save().has_value());
    onC.reset();
    const BackupPayload fromB = documentOf(b, importT0.addDays(6));
    ASSERT_TRUE(merge(c, fromB, importT0.addDays(6)).has_value());
    const BackupPayload fromC = documentOf(c, importT0.addDays(7));
    ASSERT_TRUE(merge(b, fromC, importT0.addDays(7)).has_value());
    // The same far-ahead file again, on both.
    for (Computer* computer : {&b, &c})
        ASSERT_TRUE(merge(*computer, deleted, importT0.addDays(8)).has_value());
    for (Computer* computer : {&b, &c}) {
        SCOPED_TRACE(computer->name);
        auto note = computer->context.fetchByID<Note>(id);
        ASSERT_TRUE(note) << "the edit was made after the deletion reached the first computer";
        EXPECT_EQ(note->content, QStringLiteral("lait, pain"));
        EXPECT_EQ(deletedAt(computer->context), importT0) << "the date it was taken in at, the same on both";
    }
}

TEST_F(DataImportTest, DictationsAreBackFilledAndAggregatesMerged)
{
    auto stored = std::make_shared<Transcription>(QStringLiteral("texte"), 1, QStringLiteral("Normal"),
                                                  QStringLiteral("groq"), QStringLiteral("w"), false);
    stored->categoryRaw = QStringLiteral("email");
    stored->wasMadeOffline = true;
    auto month = std::make_shared<MonthlyStatsBucket>(2024, 11);
    month->count = 10;
    month->words = 5;
    context().insert(stored);
    context().insert(month);
    ASSERT_TRUE(context().save().has_value());

    BackupPayload p;
    TranscriptionDTO same = DataBackup::makeTranscriptionDTO(*stored);
    same.text = QStringLiteral("autre texte");
    same.categoryRaw = QStringLiteral("chat");
    same.aiCostUSD = 0.5;
    same.wasMadeOffline = false;
    TranscriptionDTO covered = dictationEntry(QUuid::createUuid(), QDateTime(QDate(2024, 11, 10), QTime(12, 0)));
    covered.purgedAt = importT0.addDays(-61);
    TranscriptionDTO atCutoff = covered;
    atCutoff.id = QUuid::createUuid();
    atCutoff.purgedAt = importT0.addSecs(-5'184'000);
    TranscriptionDTO otherMonth = covered;
    otherMonth.id = QUuid::createUuid();
    otherMonth.createdAt = QDateTime(QDate(2024, 10, 10), QTime(12, 0));
    p.transcriptions = {same, covered, atCutoff, otherMonth, covered};
    p.statsBuckets = std::vector<MonthlyBucketDTO>{monthEntry(month->id, 3, 9)};

    const auto summary = DataBackup::apply(p, context());
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->transcriptions, 2);
    EXPECT_FALSE(byID<Transcription>(covered.id));
    EXPECT_TRUE(byID<Transcription>(atCutoff.id));
    EXPECT_TRUE(byID<Transcription>(otherMonth.id));
    auto filled = byID<Transcription>(stored->id);
    EXPECT_EQ(filled->text, QStringLiteral("texte"));
    EXPECT_EQ(filled->categoryRaw, QStringLiteral("email"));
    EXPECT_EQ(filled->aiCostUSD, 0.5);
    EXPECT_TRUE(filled->wasMadeOffline);
    auto merged = byID<MonthlyStatsBucket>(month->id);
    EXPECT_EQ(merged->count, 10);
    EXPECT_EQ(merged->words, 9);
    EXPECT_EQ(count<MonthlyStatsBucket>(), 1);
}

TEST_F(DataImportTest, LearningReviewAndOfflineFlag)
{
    auto pending = std::make_shared<LearningSuggestion>();
    auto rejected = std::make_shared<LearningSuggestion>();
    rejected->statusRaw = QStringLiteral("rejected");
    auto offline = std::make_shared<Transcription>(QStringLiteral("t"), 1, QStringLiteral("Normal"),
                                                   QStringLiteral("groq"), QStringLiteral("w"), false);
    context().insert(pending);
    context().insert(rejected);
    context().insert(offline);
    ASSERT_TRUE(context().save().has_value());
    BackupPayload p;
    p.learning = {DataBackup::makeLearningDTO(*pending), DataBackup::makeLearningDTO(*rejected)};
    const QUuid preset = QUuid::createUuid();
    for (auto& e : p.learning) {
        e.statusRaw = QStringLiteral("accepted");
        e.reviewedAt = importT0;
        e.appliedToPresetID = preset;
    }
    TranscriptionDTO madeOffline = DataBackup::makeTranscriptionDTO(*offline);
    madeOffline.wasMadeOffline = true;
    p.transcriptions = {madeOffline};
    ASSERT_EQ(DataBackup::apply(p, context()).value(), ImportSummary{});
    EXPECT_EQ(byID<LearningSuggestion>(pending->id)->statusRaw, QStringLiteral("accepted"));
    EXPECT_EQ(byID<LearningSuggestion>(pending->id)->appliedToPresetID, preset);
    EXPECT_EQ(byID<LearningSuggestion>(rejected->id)->statusRaw, QStringLiteral("rejected"));
    EXPECT_TRUE(byID<Transcription>(offline->id)->wasMadeOffline);
}

QByteArray documentWith(const std::function<void(QJsonObject&)>& change)
{
    BackupPayload p;
    p.app = QStringLiteral("Tirn");
    p.exportedAt = importT0;
    p.prompts = {promptEntry(QUuid::createUuid(), QStringLiteral("A"), importT0)};
    for (int i = 0; i < 1000; ++i)
        p.transcriptions.push_back(dictationEntry(QUuid::createUuid(), importT0));
    QJsonObject root = QJsonDocument::fromJson(DataBackup::encode(p).value()).object();
    change(root);
    return QJsonDocument(root).toJson();
}

TEST_F(DataImportTest, AnUnreadableFileChangesNothing)
{
    auto note = std::make_shared<Note>(QStringLiteral("Titre"), QStringLiteral("Contenu"), false);
    context().insert(note);
    ASSERT_TRUE(context().save().has_value());
    const QString before = dump();

    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> change;
        QString error;
    };
    const Case cases[] = {
        {"date without time",
         [](QJsonObject& root) { root[QStringLiteral("exportedAt")] = QStringLiteral("2024-05-01"); },
         QStringLiteral("Date ISO 8601 invalide : 2024-05-01")},
        {"ID for id",
         [](QJsonObject& root) {
             QJsonArray prompts = root[QStringLiteral("prompts")].toArray();
             QJsonObject prompt = prompts[0].toObject();
             prompt[QStringLiteral("ID")] = prompt.take(QStringLiteral("id"));
             prompts[0] = prompt;
             root[QStringLiteral("prompts")] = prompts;
         },
         QString()},
        {"one bad dictation among a thousand",
         [](QJsonObject& root) {
             QJsonArray list = root[QStringLiteral("transcriptions")].toArray();
             QJsonObject bad = list[700].toObject();
             bad[QStringLiteral("duration")] = QStringLiteral("long");
             list[700] = bad;
             root[QStringLiteral("transcriptions")] = list;
         },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = DataBackup::importData(documentWith(c.change), context());
        ASSERT_FALSE(result.has_value());
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(result.error().localizedDescription().contains(c.error))
                << result.error().localizedDescription().toStdString();
        }
        EXPECT_EQ(dump(), before);
    }
    // The same document untouched imports.
    const auto fine = DataBackup::importData(documentWith([](QJsonObject&) {}), context());
    ASSERT_TRUE(fine.has_value());
    EXPECT_EQ(fine->transcriptions, 1000);
}

TEST_F(DataImportTest, AFailedSaveLeavesNothingForALaterSave)
{
    const QString path = m_container->configurations().front().filePath;
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {path});
    ASSERT_TRUE(shell.waitForStarted());
    shell.write("PRAGMA busy_timeout=0;\nBEGIN EXCLUSIVE;\nSELECT 'locked';\n");
    ASSERT_TRUE(test::spinUntil([&] {
        shell.waitForReadyRead(100);
        return shell.readAllStandardOutput().contains("locked") || shell.state() != QProcess::Running;
    }));

    BackupPayload p;
    p.notes = {noteEntry(QUuid::createUuid(), QStringLiteral("importée"), importT0)};
    p.transcriptions = {dictationEntry(QUuid::createUuid(), importT0)};
    p.widgetLayouts = QMap<QString, QStringList>{{QStringLiteral("small"), {QStringLiteral("words")}}};
    const auto result = DataBackup::apply(p, context());
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(loadWidgetLayouts().isEmpty());

    shell.write("ROLLBACK;\n.quit\n");
    shell.closeWriteChannel();
    ASSERT_TRUE(shell.waitForFinished(10000));

    context().insert(std::make_shared<Note>(QStringLiteral("autre"), QStringLiteral("chose"), false));
    ASSERT_TRUE(context().save().has_value());
    EXPECT_FALSE(byID<Note>(p.notes[0].id));
    EXPECT_FALSE(byID<Transcription>(p.transcriptions[0].id));
    EXPECT_EQ(count<Note>(), 1);
}

TEST_F(DataImportTest, AFileIsReadOffTheMainThreadAndMerged)
{
    BackupPayload p;
    p.app = QStringLiteral("Tirn");
    p.exportedAt = importT0;
    p.notes = {noteEntry(QUuid::createUuid(), QStringLiteral("n"), importT0)};
    p.widgetLayouts = QMap<QString, QStringList>{{QStringLiteral("small"), {QStringLiteral("words")}}};
    p.widgetLayoutsUpdatedAt = importT0;
    const QString path = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("import.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(DataBackup::encode(p).value());
    file.close();
    deleteDebugLog();

    const auto summary = test::await(DataBackup::importFile(path, context()));
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(DataBackup::summaryText(*summary), QStringLiteral("Importé : 1 note."));
    EXPECT_EQ(loadWidgetLayouts().value(QStringLiteral("small")), QStringList{QStringLiteral("words")});
    EXPECT_TRUE(readDebugLog().contains(
        QStringLiteral("APP sync: dispositions de widgets appliquées (distant 2025-03-05 12:00:00 +0000)")));

    const auto missing = test::await(DataBackup::importFile(path + QStringLiteral(".absent"), context()));
    EXPECT_FALSE(missing.has_value());

    // Beyond what an import can hold: refused before it is read, with the sizes, and nothing changes.
    const QString huge = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("enorme.json"));
    QFile sparse(huge);
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(DataBackup::maxImportFileBytes + 1));
    sparse.close();
    const auto refused = test::await(DataBackup::importFile(huge, context()));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().localizedDescription().contains(QStringLiteral(
        "Ce fichier est trop volumineux pour être importé (257 Mo ; au plus 256 Mo). Rien n'a été modifié.")))
        << refused.error().localizedDescription().toStdString();
    EXPECT_EQ(count<Note>(), 1);
    QFile::remove(huge);
}

} // namespace
