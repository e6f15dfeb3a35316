// Words typed into a note of the running application, on the session's real X server, while
// another program (the sqlite3 shell) holds the store's write lock and an import asked from the
// settings waits for it, the imported file deleting that note with a date before the typing:
// once the lock goes and the import is in, the note and every key are in the store, and the
// window still shows the note. Ten rounds, each a note of its own.
#include "RunningAppTest.h"
#include "backup/DataBackup.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "model/Note.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "support/OtherProgramStoreLock.h"
#include "support/Xdotool.h"
#include "ui/settings/DataSettingsSection.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// A file deleting the note `id` at `deletedAt`: its path.
QString fileDeletingTheNote(const QUuid& id, const QDateTime& deletedAt, int round)
{
    BackupPayload document;
    document.app = QStringLiteral("Tirn");
    document.exportedAt = Clock::now();
    document.tombstones = std::vector<TombstoneDTO>{{id, QStringLiteral("note"), deletedAt}};
    const QString path = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("suppression-%1.json").arg(round));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(DataBackup::encode(document).value());
    return path;
}

class ImportWhileHeldX11Test : public test::RunningAppTest {
protected:
    // The note `id` as the store's file holds it, read by a connection of the test's own.
    QString heldNoteContent(const QUuid& id)
    {
        auto reader = ModelContainer::openReader(app->mainContext().container().configurations());
        if (!reader)
            return QStringLiteral("<unread>");
        auto note = (*reader)->mainContext().fetchByID<Note>(id);
        return note ? note->content : QStringLiteral("<none>");
    }
};

} // namespace

TEST_F(ImportWhileHeldX11Test, KeysTypedWhileTheImportWaitsForAnotherProgramStayWithTheirNote)
{
    ModelContext& context = app->mainContext();
    SettingsWindow* settings = showSettingsWhole();
    ASSERT_NE(settings, nullptr);
    auto* data = settings->findChild<DataSettingsSection*>();
    ASSERT_NE(data, nullptr);
    settings->hide();
    const ModelContainer& container = context.container();
    const QString storeFile = container.configuration(container.storeIndex(Note::recordType())).filePath;

    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        auto note = std::make_shared<Note>(QStringLiteral("Courses %1").arg(round), QStringLiteral("pain"), false);
        note->updatedAt = Clock::now().addSecs(-120);
        context.insert(note);
        ASSERT_TRUE(context.save());
        const QString path = fileDeletingTheNote(note->id, Clock::now().addSecs(-60), round);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_NE(openNoteAtItsEnd(note->id), nullptr);

        test::OtherProgramStoreLock lock(storeFile);
        ASSERT_TRUE(lock.hold(1500ms + 100ms * (round % 4))) << qPrintable(lock.errors());
        data->importFromFile(path);
        test::spinFor(50ms * (round % 3));
        ASSERT_TRUE(test::xdotoolType(QStringLiteral(" et lait")));
        ASSERT_TRUE(test::spinUntil([&] { return note->content == QStringLiteral("pain et lait"); }, 5s))
            << qPrintable(note->content);
        EXPECT_TRUE(lock.holding()) << "typed while the other program holds the store";

        ASSERT_TRUE(lock.waitForRelease());
        ASSERT_TRUE(test::spinUntil(
            [&] { return data->feedback() && !data->feedback()->startsWith(QStringLiteral("Import en cours")); }, 20s));
        EXPECT_TRUE(test::spinUntil([&] { return heldNoteContent(note->id) == QStringLiteral("pain et lait"); }, 10s))
            << "the store holds: " << qPrintable(heldNoteContent(note->id)) << "; the import said "
            << qPrintable(data->feedback().value_or(QString()));
        test::spinFor(300ms);
        EXPECT_EQ(heldNoteContent(note->id), QStringLiteral("pain et lait")) << "and keeps it";
        EXPECT_FALSE(note->isDeleted());
        EXPECT_EQ(context.fetchByID<Note>(note->id), note) << "the window shows the note";
    }
}

} // namespace tirn
