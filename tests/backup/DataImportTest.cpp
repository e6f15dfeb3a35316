// Importing exchange documents into a real store file: what is created, updated, merged or
// left alone, and that a failed import leaves the store as it was.
#include "DataImportFixture.h"

using namespace tirn;
using namespace tirn::test;

namespace {

// A store exported and applied to itself must come out identical, so an export that lost a field
// or an import that rewrote an equal record would show as a difference between the two dumps.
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
    // A dictation whose content is gone must also pass through export and import without being
    // filled in or dropped.
    purged->purgeContent(QStringLiteral("test"), QStringLiteral(__FILE__));
    auto learning = std::make_shared<LearningSuggestion>();
    auto usage = std::make_shared<APIUsageRecord>();
    auto stat = std::make_shared<TransformationStat>(2, 10, QStringLiteral("transform"), importT0);
    auto month = std::make_shared<MonthlyStatsBucket>(2024, 6);
    month->count = 4;
    // The mode counts add up to 3 while the month counts 4, so an import that recomputed one from
    // the other would change the dump.
    month->modeCountsJSON = QByteArray("{\"Normal\":3}");
    month->setWeekdayCounts({{2, 4}});
    auto day = std::make_shared<DailyUsageBucket>(2024, 6, 1);
    day->callCount = 3;
    // This tombstone names an id no record here has, so it has to survive the round trip by
    // itself.
    auto deleted = std::make_shared<DeletionTombstone>(QUuid::createUuid(), QStringLiteral("note"), importT0);
    // A record edited after its tombstone stays through every import.
    auto survivor = std::make_shared<DeletionTombstone>(note->id, QStringLiteral("note"), importT0.addDays(-1));
    // The records have different types, so the list names their common base for the loop to insert
    // them.
    for (const std::shared_ptr<PersistentModel>& r : std::initializer_list<std::shared_ptr<PersistentModel>>{
             prompt, mode, note, entry, dictation, purged, learning, usage, stat, month, day, deleted, survivor})
        context().insert(r);
    ASSERT_TRUE(context().save().has_value());
    saveWidgetLayouts({{QStringLiteral("small"), {QStringLiteral("words")}}}, importT0);

    const BackupPayload payload = DataBackup::makePayload(context());
    // Taken after the payload is made, so the comparison below covers the import alone.
    const QString before = dump();
    const auto summary = DataBackup::apply(payload, context());
    ASSERT_TRUE(summary.has_value()) << summary.error().localizedDescription().toStdString();
    // An empty summary means no record was created; updates and merges are not counted in it, so
    // the dump is what proves nothing was altered.
    EXPECT_EQ(*summary, ImportSummary{});
    EXPECT_EQ(DataBackup::summaryText(*summary),
              QStringLiteral("Rien à importer — tout était déjà présent (aucun doublon créé)."));
    EXPECT_EQ(dump(), before);
    // The dump cannot see changes still waiting in the context. One left here would be written by
    // the next save, whoever made it.
    EXPECT_FALSE(context().hasChanges());
}

// Entries are applied in file order, and a repeated id must meet the record its first entry made,
// even though that record was not in the store when the import began.
TEST_F(DataImportTest, AnIdTwiceInTheFileIsCreatedOnce)
{
    // One id serves a prompt, a note and a dictation at once: ids are told apart within a type, so
    // the three do not collide.
    const QUuid id = QUuid::createUuid();
    const QUuid month = QUuid::createUuid();
    BackupPayload p;
    // B is one second later than A and therefore replaces it. Two entries with the same date would
    // leave A.
    p.prompts = {promptEntry(id, QStringLiteral("A"), importT0),
                 promptEntry(id, QStringLiteral("B"), importT0.addSecs(1))};
    p.notes = {noteEntry(id, QStringLiteral("n"), importT0), noteEntry(id, QStringLiteral("n"), importT0)};
    p.transcriptions = {dictationEntry(id, importT0), dictationEntry(id, importT0)};
    // Each total keeps its larger value, whichever entry holds it: counts 3 and 5 give 5, words 10
    // and 7 give 10. Adding them would give 8 and 17, and would grow again at every import of the
    // same file.
    p.statsBuckets = std::vector<MonthlyBucketDTO>{monthEntry(month, 3, 10), monthEntry(month, 5, 7)};
    const auto summary = DataBackup::apply(p, context());
    ASSERT_TRUE(summary.has_value());
    // The second entry of each pair is an update of the first, so it adds nothing to the count.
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
    // The month bucket was created too, but the text does not mention it.
    EXPECT_EQ(DataBackup::summaryText(*summary), QStringLiteral("Importé : 1 prompt, 1 note, 1 transcription."));
}

TEST_F(DataImportTest, IntoAnEmptyStoreRecordsKeepTheirIdsAndTakeDefaults)
{
    BackupPayload p;
    p.prompts = {promptEntry(QUuid::createUuid(), QStringLiteral("A"), importT0.addDays(-3)),
                 promptEntry(QUuid::createUuid(), QStringLiteral("B"), importT0.addDays(-2))};
    p.notes = {noteEntry(QUuid::createUuid(), QStringLiteral("n"), importT0)};
    p.modes = {modeEntry(QUuid::createUuid(), importT0.addDays(-4))};
    // origin is left unset here and is expected as "user" on the stored entry.
    DictionaryDTO word;
    word.id = QUuid::createUuid();
    word.term = QStringLiteral("Tirn");
    word.createdAt = importT0;
    p.dictionary = {word};
    const auto summary = DataBackup::apply(p, context());
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(DataBackup::summaryText(*summary),
              QStringLiteral("Importé : 2 prompts, 1 mode, 1 note, 1 entrée de dictionnaire."));
    // Two prompts, one mode, one note and one word make 5. The count is taken from the payload,
    // before any question of what the store already holds.
    EXPECT_EQ(DataBackup::itemCount(p), 5);

    BackupPayload two;
    two.prompts = p.prompts;
    two.notes = p.notes;
    // The summary is filled by position: the first number is prompts, the third notes. Kinds at
    // zero are left out of the text, and the plural follows each number by itself.
    EXPECT_EQ(DataBackup::summaryText(ImportSummary{2, 0, 1, 0, 0, 0, 0}),
              QStringLiteral("Importé : 2 prompts, 1 note."));

    auto prompt = byID<PromptPreset>(p.prompts[0].id);
    ASSERT_TRUE(prompt);
    // Without a date of edit the prompt takes its creation date, three days before the clock.
    // Taking the import's time instead would make an old prompt look newer than edits made
    // elsewhere.
    EXPECT_EQ(prompt->updatedAt, p.prompts[0].createdAt);
    EXPECT_EQ(prompt->createdAt, p.prompts[0].createdAt);
    // QString() equals a null and an empty string alike, so either is accepted for a prompt whose
    // file named no device.
    EXPECT_EQ(prompt->lastEditedDeviceID, QString());
    // The file carries no salt in these entries, so each created prompt must get its own; two
    // prompts sharing one would fail the next check.
    EXPECT_FALSE(prompt->dedupSalt.isNull());
    EXPECT_NE(prompt->dedupSalt, byID<PromptPreset>(p.prompts[1].id)->dedupSalt);
    auto mode = byID<TranscriptionMode>(p.modes[0].id);
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->iconForegroundColorRaw, QStringLiteral("default"));
    EXPECT_EQ(mode->iconBackgroundColorRaw, QStringLiteral("default"));
    EXPECT_TRUE(mode->sendsDictionaryBias);
    EXPECT_FALSE(mode->sendsReturnAfterInsert);
    // A mode being created takes the template of the file. For a mode already stored, a different
    // template is not by itself an edit, as TheNewerEditWins shows.
    EXPECT_EQ(mode->promptTemplate, QStringLiteral("modèle"));
    EXPECT_EQ(byID<DictionaryEntry>(word.id)->origin, QStringLiteral("user"));
    EXPECT_EQ(byID<Note>(p.notes[0].id)->updatedAt, importT0);
}

// One stored record, one entry changed as each row says, imported with a date `seconds` later.
TEST_F(DataImportTest, TheNewerEditWins)
{
    // The two flags say whether the stored prompt and the stored mode take the entry's edit. When
    // false, date and device must stay as they were too, not just the text.
    struct Case {
        const char* what;
        int seconds;
        std::function<void(PromptDTO&, ModeDTO&)> change;
        bool promptChanges, modeChanges;
    };
    // A tie keeps the stored record. A blank prompt is refused though newer, while a mode may lose
    // its name. A later date with no difference that counts changes nothing, not even the date:
    // for prompts the sort order does not count, for modes the template does not.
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
        // Each row makes its own pair of records. Those of earlier rows stay in the store, so
        // everything below looks records up by id.
        auto prompt = std::make_shared<PromptPreset>(QStringLiteral("Résumé"), QStringLiteral("Résume"), 1);
        prompt->updatedAt = importT0;
        prompt->lastEditedDeviceID = QStringLiteral("ici");
        auto mode = std::make_shared<TranscriptionMode>(QStringLiteral("Courriel"));
        mode->updatedAt = importT0;
        context().insert(prompt);
        context().insert(mode);
        ASSERT_TRUE(context().save().has_value());

        // The entries start as copies of the stored records, so what differs is the date, the
        // device and the row's own change.
        BackupPayload p;
        p.prompts = {DataBackup::makePromptDTO(*prompt)};
        p.modes = {DataBackup::makeModeDTO(*mode)};
        p.prompts[0].updatedAt = p.modes[0].updatedAt = importT0.addSecs(c.seconds);
        p.prompts[0].lastEditedDeviceID = p.modes[0].lastEditedDeviceID = QStringLiteral("là-bas");
        c.change(p.prompts[0], p.modes[0]);
        // Copies of the values, not pointers: the import may write to the very objects prompt and
        // mode point to, and the old values would then be lost.
        const PromptPreset promptBefore = *prompt;
        const TranscriptionMode modeBefore = *mode;
        // Even the rows where an edit is taken give an empty summary, since an update creates
        // nothing.
        ASSERT_EQ(DataBackup::apply(p, context()).value(), ImportSummary{});

        auto storedPrompt = byID<PromptPreset>(prompt->id);
        auto storedMode = byID<TranscriptionMode>(mode->id);
        EXPECT_EQ(storedPrompt->updatedAt, c.promptChanges ? importT0.addSecs(c.seconds) : importT0);
        EXPECT_EQ(storedPrompt->lastEditedDeviceID, c.promptChanges ? QStringLiteral("là-bas") : QStringLiteral("ici"));
        EXPECT_EQ(storedPrompt->name, c.promptChanges ? p.prompts[0].name : promptBefore.name);
        // Holds in the row that sends 9 as well: the stored order of a prompt stays 1.
        EXPECT_EQ(storedPrompt->sortOrder, promptBefore.sortOrder);
        EXPECT_EQ(storedMode->updatedAt, c.modeChanges ? importT0.addSecs(c.seconds) : importT0);
        EXPECT_EQ(storedMode->name, c.modeChanges ? p.modes[0].name : modeBefore.name);
        EXPECT_EQ(storedMode->sortOrder, c.modeChanges ? p.modes[0].sortOrder : modeBefore.sortOrder);
        EXPECT_EQ(storedMode->promptTemplate, modeBefore.promptTemplate);
    }
}

// A stored dictation gains what it lacks and loses nothing, a long purged one is not brought back
// when its month is already counted, and month totals keep the larger value.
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
    // Text and category conflict with stored values and must lose; the cost fills a gap and must
    // be taken; the false flag must not clear the stored true.
    same.text = QStringLiteral("autre texte");
    same.categoryRaw = QStringLiteral("chat");
    same.aiCostUSD = 0.5;
    same.wasMadeOffline = false;
    // The time is local, and a day in mid-month keeps the dictation in November in every time
    // zone. That month has a bucket, and the purge is 61 days old, so the entry is left out.
    TranscriptionDTO covered = dictationEntry(QUuid::createUuid(), QDateTime(QDate(2024, 11, 10), QTime(12, 0)));
    covered.purgedAt = importT0.addDays(-61);
    TranscriptionDTO atCutoff = covered;
    atCutoff.id = QUuid::createUuid();
    // 5,184,000 seconds are exactly 60 days of 86,400. A purge right on the limit is still
    // imported; the one of 61 days is past it.
    atCutoff.purgedAt = importT0.addSecs(-5'184'000);
    TranscriptionDTO otherMonth = covered;
    otherMonth.id = QUuid::createUuid();
    // As old a purge as covered, but October 2024 has no bucket, neither stored nor in the file.
    // Leaving it out would lose the dictation from the statistics, so it is created.
    otherMonth.createdAt = QDateTime(QDate(2024, 10, 10), QTime(12, 0));
    // covered comes twice, to show that a repeat of a skipped entry is skipped as well. Of the
    // five entries, atCutoff and otherMonth are created, which gives the 2 below.
    p.transcriptions = {same, covered, atCutoff, otherMonth, covered};
    // Against the stored 10 and 5, the entry's 3 and 9 give a count of 10 and 9 words.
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

// A review made elsewhere reaches a suggestion still pending here, but does not overturn a
// decision already taken here.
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
    // Both entries carry the same acceptance, so the different outcomes below come from the stored
    // status alone.
    for (auto& e : p.learning) {
        e.statusRaw = QStringLiteral("accepted");
        e.reviewedAt = importT0;
        e.appliedToPresetID = preset;
    }
    TranscriptionDTO madeOffline = DataBackup::makeTranscriptionDTO(*offline);
    // The opposite direction from the test above: there a false did not clear the flag, here a
    // true sets it. Once either side has it, it stays.
    madeOffline.wasMadeOffline = true;
    p.transcriptions = {madeOffline};
    ASSERT_EQ(DataBackup::apply(p, context()).value(), ImportSummary{});
    EXPECT_EQ(byID<LearningSuggestion>(pending->id)->statusRaw, QStringLiteral("accepted"));
    EXPECT_EQ(byID<LearningSuggestion>(pending->id)->appliedToPresetID, preset);
    EXPECT_EQ(byID<LearningSuggestion>(rejected->id)->statusRaw, QStringLiteral("rejected"));
    EXPECT_TRUE(byID<Transcription>(offline->id)->wasMadeOffline);
}

// Builds a valid document, then lets the caller spoil it as JSON, which allows shapes the payload
// types cannot express. There is one prompt and a thousand dictations, so a change may reach for
// prompts[0] or transcriptions[700]. Ids are new at each call.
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

// A document is refused as a whole: an error anywhere in it, even far down a long list, must leave
// the files of the store exactly as they were.
TEST_F(DataImportTest, AnUnreadableFileChangesNothing)
{
    auto note = std::make_shared<Note>(QStringLiteral("Titre"), QStringLiteral("Contenu"), false);
    context().insert(note);
    ASSERT_TRUE(context().save().has_value());
    const QString before = dump();

    // An empty error means that the row checks the refusal and not its wording.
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
             // toArray() and toObject() return copies, so the changed prompt has to be put back
             // into the array and the array into the root; otherwise the document would stay
             // valid.
             QJsonArray prompts = root[QStringLiteral("prompts")].toArray();
             QJsonObject prompt = prompts[0].toObject();
             // Keys are matched by case. take() removes "id" as it hands over the value, so the
             // entry is left without the key it must have.
             prompt[QStringLiteral("ID")] = prompt.take(QStringLiteral("id"));
             prompts[0] = prompt;
             root[QStringLiteral("prompts")] = prompts;
         },
         QString()},
        {"one bad dictation among a thousand",
         [](QJsonObject& root) {
             QJsonArray list = root[QStringLiteral("transcriptions")].toArray();
             // Seven hundred good entries come before this one. An import that saved as it read
             // would leave them in the store, and the dump would show it.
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
    // This shows that the rows above fail because of their change, not because of the document
    // they start from.
    ASSERT_TRUE(fine.has_value());
    EXPECT_EQ(fine->transcriptions, 1000);
}

// Another process holds the database so that the save inside the import fails. Nothing of that
// import may remain in the context, where the next successful save would write it.
TEST_F(DataImportTest, AFailedSaveLeavesNothingForALaterSave)
{
    const QString path = m_container->configurations().front().filePath;
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {path});
    ASSERT_TRUE(shell.waitForStarted());
    // The word is selected after the BEGIN, so waiting for it keeps the import from starting
    // before the shell has gone for the lock. The transaction stays open until the ROLLBACK below.
    shell.write("PRAGMA busy_timeout=0;\nBEGIN EXCLUSIVE;\nSELECT 'locked';\n");
    ASSERT_TRUE(test::spinUntil([&] {
        shell.waitForReadyRead(100);
        return shell.readAllStandardOutput().contains("locked") || shell.state() != QProcess::Running;
    }));

    BackupPayload p;
    p.notes = {noteEntry(QUuid::createUuid(), QStringLiteral("importée"), importT0)};
    p.transcriptions = {dictationEntry(QUuid::createUuid(), importT0)};
    // Layouts are read back by loadWidgetLayouts() without the context, so undoing the context
    // would not undo them. They must not be stored when the save fails.
    p.widgetLayouts = QMap<QString, QStringList>{{QStringLiteral("small"), {QStringLiteral("words")}}};
    const auto result = DataBackup::apply(p, context());
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(loadWidgetLayouts().isEmpty());

    // The lock has to be gone before the next save, and waiting for the shell to end makes sure of
    // it. Closing the channel ends its input.
    shell.write("ROLLBACK;\n.quit\n");
    shell.closeWriteChannel();
    ASSERT_TRUE(shell.waitForFinished(10000));

    // An unrelated note saved through the same context. Had the failed import left its inserts
    // waiting, this save would write them too and the note count would be 2.
    context().insert(std::make_shared<Note>(QStringLiteral("autre"), QStringLiteral("chose"), false));
    ASSERT_TRUE(context().save().has_value());
    EXPECT_FALSE(byID<Note>(p.notes[0].id));
    EXPECT_FALSE(byID<Transcription>(p.transcriptions[0].id));
    EXPECT_EQ(count<Note>(), 1);
}

// importFile() answers later, so the test awaits it. It covers a good file, an absent one and one
// over the size limit, and the single note of the first must still be alone at the end.
TEST_F(DataImportTest, AFileIsReadOffTheMainThreadAndMerged)
{
    BackupPayload p;
    p.app = QStringLiteral("Tirn");
    p.exportedAt = importT0;
    p.notes = {noteEntry(QUuid::createUuid(), QStringLiteral("n"), importT0)};
    p.widgetLayouts = QMap<QString, QStringList>{{QStringLiteral("small"), {QStringLiteral("words")}}};
    // This date is what the log line below prints as the remote one: importT0 in UTC.
    p.widgetLayoutsUpdatedAt = importT0;
    const QString path = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("import.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(DataBackup::encode(p).value());
    file.close();
    // Cleared so that the line looked for below can only come from this import.
    deleteDebugLog();

    const auto summary = test::await(DataBackup::importFile(path, context()));
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(DataBackup::summaryText(*summary), QStringLiteral("Importé : 1 note."));
    EXPECT_EQ(loadWidgetLayouts().value(QStringLiteral("small")), QStringList{QStringLiteral("words")});
    EXPECT_TRUE(readDebugLog().contains(
        QStringLiteral("APP sync: dispositions de widgets appliquées (distant 2025-03-05 12:00:00 +0000)")));

    // A file that is not there comes back as a failed result, the same way as one that cannot be
    // decoded.
    const auto missing = test::await(DataBackup::importFile(path + QStringLiteral(".absent"), context()));
    EXPECT_FALSE(missing.has_value());

    // Beyond what an import can hold: refused before it is read, with the sizes, and nothing changes.
    const QString huge = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("enorme.json"));
    QFile sparse(huge);
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // Growing the file without writing gives it its size at once, with no need to build the
    // content. One byte over the limit is the smallest size refused, and the message rounds it up
    // to 257 Mo so that it does not read as equal to the 256 allowed.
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
