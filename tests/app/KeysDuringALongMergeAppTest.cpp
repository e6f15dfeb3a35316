// Keys typed into a note of the real program while the first merge of another computer's
// whole-data file (a hundred thousand dictations) holds the store's write lock survive every
// end that may come a moment later: a kill, SIGTERM, SIGHUP, SIGINT and "Quitter Tirn". An
// orderly end says it ended well only when nothing was lost, and says what it made.
#include "AppProcess.h"
#include "NoteTyping.h"
#include "StoredRecords.h"
#include "backup/DataBackup.h"
#include "base/Clock.h"
#include "base/SettingsSuite.h"
#include "base/SqliteDatabase.h"
#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/ModelStore.h"
#include "model/Note.h"
#include "support/Await.h"
#include "support/EndRequests.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

constexpr int remoteDictations = 100000;

// Another computer's whole-data file in the sync folder this computer has just chosen.
void putAnotherComputersHistory()
{
    const QString root = QDir(TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
    const QString documents = QDir(root).filePath(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(documents));
    SettingsSuite::standard().setString(SyncFolder::rootKey, root);
    BackupPayload payload;
    payload.app = QStringLiteral("Tirn");
    payload.exportedAt = Clock::now();
    const QDateTime when = Clock::now().addDays(-3);
    payload.transcriptions.reserve(remoteDictations);
    for (int i = 0; i < remoteDictations; ++i) {
        TranscriptionDTO dictation;
        dictation.id = QUuid::createUuid();
        dictation.text = QStringLiteral("dictée numéro %1 de l'autre ordinateur, assez longue pour compter").arg(i);
        dictation.createdAt = when.addSecs(i);
        dictation.duration = 2.5;
        dictation.modeName = QStringLiteral("Normal");
        dictation.transcriptionProvider = QStringLiteral("groq");
        dictation.transcriptionModel = QStringLiteral("whisper-large-v3-turbo");
        payload.transcriptions.push_back(std::move(dictation));
    }
    const auto data = DataBackup::encode(payload);
    ASSERT_TRUE(data.has_value());
    QJsonObject envelope;
    envelope.insert(QStringLiteral("data"), QJsonDocument::fromJson(*data).object());
    envelope.insert(QStringLiteral("deviceID"), QStringLiteral("11111111-2222-3333-4444-555555555555"));
    envelope.insert(QStringLiteral("schema"), 1);
    envelope.insert(QStringLiteral("updatedAt"), when.toString(Qt::ISODateWithMs));
    envelope.insert(QStringLiteral("version"), 3);
    QFile file(QDir(documents).filePath(SyncFolderDocuments::dataFileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(QJsonDocument(envelope).toJson(QJsonDocument::Compact)) > 0, true);
}

// Whether a writer holds the store file's write lock now (the merge's transaction).
bool theStoreIsHeld()
{
    auto db = SqliteDatabase::open(ModelStore::legacyStorePath(), 0);
    if (!db)
        return false;
    if ((*db)->begin()) {
        (*db)->rollback();
        return false;
    }
    return true;
}

// Whether the store stays held for a while: the merge's one transaction, not a short save.
bool theStoreStaysHeld()
{
    for (int look = 0; look < 4; ++look) {
        if (!theStoreIsHeld())
            return false;
        spinFor(100ms);
    }
    return true;
}

QString noteContent(const std::vector<std::shared_ptr<Note>>& notes)
{
    return notes.size() == 1 ? notes.front()->content : QStringLiteral("<%1 notes>").arg(notes.size());
}

} // namespace

class KeysDuringALongMergeAppTest : public ::testing::TestWithParam<int> {};

TEST_P(KeysDuringALongMergeAppTest, KeysTypedDuringTheMergeSurviveTheEnd)
{
    storeANote(QStringLiteral("Texte"), QStringLiteral("Texte A"));
    putAnotherComputersHistory();
    if (HasFatalFailure())
        return;
    PrivateDisplay display;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    AppProcess app;
    const std::optional<QString> window = startFocused(app, display);
    ASSERT_TRUE(window) << "the main window is on screen; " << qPrintable(app.standardError());
    ASSERT_TRUE(openTheFirstNote(display, *window));
    ASSERT_TRUE(spinUntil(theStoreStaysHeld, 60s)) << "the merge holds the store";

    const QString keys = QStringLiteral(" gamma delta");
    ASSERT_TRUE(typeIntoTheNote(display, *window, keys));
    spinFor(300ms);
    EXPECT_TRUE(theStoreIsHeld()) << "the merge still runs when the end is asked";
    if (GetParam() == quitterTirn)
        ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
    else
        ASSERT_TRUE(app.sendSignal(GetParam()));
    ASSERT_TRUE(app.waitForExit(10s)) << "the program ends within its bound";

    const QString inTheFile = noteContent(storedRecords<Note>());
    if (GetParam() != SIGKILL) {
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0) << "nothing was lost";
        // What the end says it made is in the store's file.
        if (!debugLogLinesContaining(QStringLiteral("APP fermeture — enregistrements en attente faits")).isEmpty()) {
            EXPECT_EQ(inTheFile, QStringLiteral("Texte A") + keys);
        }
    }
    EXPECT_EQ(noteContent(recordsAtTheNextOpen<Note>()), QStringLiteral("Texte A") + keys)
        << "in the store's file at the end: " << qPrintable(inTheFile);
}

INSTANTIATE_TEST_SUITE_P(Ends, KeysDuringALongMergeAppTest,
                         ::testing::Values(SIGKILL, SIGTERM, SIGHUP, SIGINT, quitterTirn), endRequestName);
