// An import of a file that the end of the run undoes (the user quits, or the session ends, while
// its chunks are merged) is told at the next launch of the real program, on the desktop (a
// notification service of the test's own), with the file's name, and nothing of it is in the
// store; the launch after says nothing more, and neither does one after an import that ended.
// The import runs in this process, over the store file the program opens, as the program runs
// it.
#include "AppProcess.h"
#include "StoredRecords.h"
#include "backup/DataBackup.h"
#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "base/RunEnd.h"
#include "model/Note.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/FakeNotificationService.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

const QString importInterruptedTitle = QStringLiteral("Importation interrompue");

// A document of `count` notes, in several chunks.
QString writeDocument(const QString& name, int count)
{
    BackupPayload document;
    document.app = QStringLiteral("Tirn");
    document.exportedAt = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        NoteDTO note;
        note.id = QUuid::createUuid();
        note.title = QStringLiteral("Note importée %1").arg(i);
        note.content = QStringLiteral("contenu");
        note.createdAt = document.exportedAt.addDays(-1);
        note.updatedAt = document.exportedAt;
        document.notes.push_back(note);
    }
    const QString path = QDir(TestEnvironment::root()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(DataBackup::encode(document).value());
    return path;
}

// The import of `path` into the program's store, as the settings' import block runs it.
Expected<ImportSummary, Failure> importIntoTheStore(const QString& path)
{
    auto container = ModelStore::makeLegacyContainer();
    EXPECT_TRUE(container.has_value());
    if (!container)
        return unexpected(Failure::other(QStringLiteral("test"), QStringLiteral("no store")));
    return await(DataBackup::importFile(path, (*container)->mainContext()));
}

int interruptionsTold(const FakeNotificationService& service)
{
    int told = 0;
    for (const ReceivedNotification& n : service.received)
        told += n.summary == importInterruptedTitle ? 1 : 0;
    return told;
}

// A launch of the real program on the notification service; what it told, once it is up.
void launchTheProgram(FakeNotificationService& service)
{
    AppProcess app;
    app.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), service.address());
    QFile::remove(debugLogFilePath());
    app.start();
    ASSERT_TRUE(app.waitForLogLine(startupEndedLine())) << qPrintable(app.standardError());
    spinFor(1500ms);
    app.stop();
}

} // namespace

TEST(InterruptedImportApp, AnImportTheRunsEndUndidIsToldAtTheNextLaunchOnce)
{
    FakeNotificationService service;
    ASSERT_TRUE(service.isReady());
    ASSERT_TRUE(service.startService());
    const QString path = writeDocument(QStringLiteral("sauvegarde-du-soir.json"), 250);

    // The run ends while the import merges: it stops before its next chunk and is undone.
    RunEnd::begin();
    const auto cut = importIntoTheStore(path);
    ASSERT_FALSE(cut.has_value());
    EXPECT_TRUE(storedRecords<Note>().empty());

    ASSERT_NO_FATAL_FAILURE(launchTheProgram(service));
    ASSERT_EQ(interruptionsTold(service), 1) << "the next launch says it";
    const ReceivedNotification told = [&] {
        for (const ReceivedNotification& n : service.received)
            if (n.summary == importInterruptedTitle)
                return n;
        return ReceivedNotification{};
    }();
    EXPECT_EQ(told.body,
              QStringLiteral("L'importation précédente (« sauvegarde-du-soir.json ») a été interrompue par "
                             "la fermeture de Tirn ; rien n'en a été importé."));
    EXPECT_TRUE(storedRecords<Note>().empty()) << "nothing of it was imported";

    ASSERT_NO_FATAL_FAILURE(launchTheProgram(service));
    EXPECT_EQ(interruptionsTold(service), 1) << "said once";
}

TEST(InterruptedImportApp, AnImportThatEndedLeavesNothingToTell)
{
    FakeNotificationService service;
    ASSERT_TRUE(service.isReady());
    ASSERT_TRUE(service.startService());
    const auto done = importIntoTheStore(writeDocument(QStringLiteral("complet.json"), 250));
    ASSERT_TRUE(done.has_value()) << qPrintable(done.error().localizedDescription());
    // A file that is no document fails where the user sees it: nothing for the next launch either.
    QFile broken(QDir(TestEnvironment::root()).filePath(QStringLiteral("abime.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"notes\": [");
    broken.close();
    EXPECT_FALSE(importIntoTheStore(broken.fileName()).has_value());

    ASSERT_NO_FATAL_FAILURE(launchTheProgram(service));
    EXPECT_EQ(interruptionsTold(service), 0);
    EXPECT_EQ(storedRecords<Note>().size(), 250u);
}
