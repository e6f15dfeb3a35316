// A note, mode, prompt or dictionary entry whose version is dated beyond tomorrow (imported from a
// file dated next year) is deleted by the user on one computer: its deletion is dated at that
// version, so far ahead that the others count it from when they take it in, yet it removes that
// version from every computer, merged in memory or in chunks, and never brings it back.
#include "DataImportFixture.h"
#include "model/SyncEditable.h"

using namespace tirn;
using namespace tirn::test;

namespace {

TEST_F(DataImportTest, ADeletionMadeOnAVersionDatedNextYearRemovesItEverywhere)
{
    std::vector<StoreConfiguration> elsewhere = m_container->configurations();
    for (StoreConfiguration& file : elsewhere) {
        file.filePath = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("deleter-") + file.name + ".store");
        file.journal.reset();
    }
    std::shared_ptr<ModelContainer> other = ModelContainer::open(std::move(elsewhere)).value();
    ModelContext& keeper = context();
    ModelContext& deleter = other->mainContext();
    const auto merge = [](ModelContext& into, const BackupPayload& document, bool inChunks) {
        return inChunks ? test::await(DataBackup::applyInChunks(document, into, {}))
                        : DataBackup::apply(document, into);
    };

    // Both took in a file whose records are dated next year.
    const QDateTime nextYear = importT0.addDays(365);
    BackupPayload imported;
    imported.app = QStringLiteral("Tirn");
    imported.exportedAt = nextYear;
    NoteDTO note = noteEntry(QUuid::createUuid(), QStringLiteral("Venue d'ailleurs"), nextYear);
    note.lastEditedDeviceID = QStringLiteral("AUTRE-ORDINATEUR");
    imported.notes.push_back(note);
    ModeDTO mode = modeEntry(QUuid::createUuid(), nextYear);
    mode.updatedAt = nextYear;
    imported.modes.push_back(mode);
    PromptDTO prompt = promptEntry(QUuid::createUuid(), QStringLiteral("Résumé"), nextYear);
    prompt.updatedAt = nextYear;
    imported.prompts.push_back(prompt);
    DictionaryDTO entry;
    entry.id = QUuid::createUuid();
    entry.term = QStringLiteral("Tirn");
    entry.createdAt = importT0;
    entry.updatedAt = nextYear;
    imported.dictionary.push_back(entry);
    ASSERT_TRUE(merge(keeper, imported, false).has_value());
    ASSERT_TRUE(merge(deleter, imported, true).has_value());

    // The user deletes each on one computer, a week before the date its version says.
    const auto held = [](ModelContext& on) {
        return QStringList{QString::number(on.fetchCount<Note>().value()),
                           QString::number(on.fetchCount<TranscriptionMode>().value()),
                           QString::number(on.fetchCount<PromptPreset>().value()),
                           QString::number(on.fetchCount<DictionaryEntry>().value())}
            .join(QLatin1Char(' '))
            .toStdString();
    };
    ASSERT_EQ(held(deleter), "1 1 1 1");
    const auto deleteNow = [&deleter]<typename T>(const QUuid& id, DataBackup::TombstoneKind kind) {
        auto record = deleter.fetchByID<T>(id);
        ASSERT_TRUE(record);
        DataBackup::recordDeletion(record->id, kind, deletionStamp(*record), deleter);
        deleter.remove(record);
    };
    deleteNow.operator()<Note>(note.id, DataBackup::TombstoneKind::note);
    deleteNow.operator()<TranscriptionMode>(mode.id, DataBackup::TombstoneKind::mode);
    deleteNow.operator()<DictionaryEntry>(entry.id, DataBackup::TombstoneKind::dictionary);
    ASSERT_TRUE(PromptPreset::deleteWithVersions(deleter.fetchByID<PromptPreset>(prompt.id), deleter).has_value());
    ASSERT_TRUE(deleter.save().has_value());
    ASSERT_EQ(held(deleter), "0 0 0 0");

    // Each takes the other's data in, twice.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(::testing::Message() << "pass " << pass);
        const BackupPayload fromDeleter = DataBackup::makePayload(deleter, importT0);
        ASSERT_TRUE(merge(keeper, fromDeleter, pass == 1).has_value());
        const BackupPayload fromKeeper = DataBackup::makePayload(keeper, importT0);
        ASSERT_TRUE(merge(deleter, fromKeeper, pass == 0).has_value());
        EXPECT_EQ(held(keeper), "0 0 0 0") << "the computer that kept them";
        EXPECT_EQ(held(deleter), "0 0 0 0") << "the computer that deleted them";
    }
    // And the file dated next year, taken in again, brings nothing back.
    ASSERT_TRUE(merge(keeper, imported, true).has_value());
    ASSERT_TRUE(merge(deleter, imported, false).has_value());
    EXPECT_EQ(held(keeper), "0 0 0 0");
    EXPECT_EQ(held(deleter), "0 0 0 0");
}

} // namespace
