// Words typed into a note of the running application, on the session's real X server, while
// another program (the sqlite3 shell) holds the store's write lock, then "Exporter mes données"
// in the settings: the export says that it waits, writes nothing while the lock is held, and
// holds the words once the lock goes.
#include "RunningAppTest.h"
#include "backup/DataBackup.h"
#include "model/Note.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "support/OtherProgramStoreLock.h"
#include "support/TestEnvironment.h"
#include "support/Xdotool.h"
#include "ui/settings/DataSettingsSection.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// The notes of an exported document, by content.
QStringList heldExportContents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto decoded = DataBackup::decode(file.readAll());
    QStringList contents;
    for (const NoteDTO& entry : decoded ? decoded->notes : std::vector<NoteDTO>())
        contents << entry.content;
    return contents;
}

class ExportWhileHeldX11Test : public test::RunningAppTest {};

} // namespace

TEST_F(ExportWhileHeldX11Test, WordsTypedWhileAnotherProgramHoldsTheStoreAreInTheExportAskedAfter)
{
    ModelContext& context = app->mainContext();
    auto note = std::make_shared<Note>(QStringLiteral("Courses"), QStringLiteral("pain"), false);
    context.insert(note);
    ASSERT_TRUE(context.save());
    ASSERT_NE(openNoteAtItsEnd(note->id), nullptr);

    const ModelContainer& container = context.container();
    test::OtherProgramStoreLock lock(container.configuration(container.storeIndex(Note::recordType())).filePath);
    ASSERT_TRUE(lock.hold(6s)) << qPrintable(lock.errors());
    ASSERT_TRUE(test::xdotoolType(QStringLiteral(" et lait")));
    ASSERT_TRUE(test::spinUntil([&] { return note->content == QStringLiteral("pain et lait"); }, 5s))
        << qPrintable(note->content);

    SettingsWindow* settings = showSettingsWhole();
    ASSERT_NE(settings, nullptr);
    auto* data = settings->findChild<DataSettingsSection*>();
    ASSERT_NE(data, nullptr);
    const QString path = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("tirn-donnees.json"));
    data->exportTo(path);
    ASSERT_TRUE(test::spinUntil([&] { return data->feedback().has_value(); }, 5s));
    test::spinFor(300ms);
    EXPECT_TRUE(data->feedback()->startsWith(QStringLiteral("Export en attente"))) << qPrintable(*data->feedback());
    EXPECT_TRUE(data->feedbackLabel()->isVisible());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(lock.holding()) << "the export was asked while the lock was held";

    ASSERT_TRUE(lock.waitForRelease());
    ASSERT_TRUE(test::spinUntil([&] { return data->feedback() == QStringLiteral("Données exportées."); }, 20s))
        << qPrintable(data->feedback().value_or(QString()));
    EXPECT_TRUE(heldExportContents(path).contains(QStringLiteral("pain et lait")))
        << qPrintable(heldExportContents(path).join(u'|'));
}

} // namespace tirn
