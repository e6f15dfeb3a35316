// The running application's file questions on a desktop whose portal offers its own chooser:
// the real xdg-desktop-portal and its GTK chooser, started by the session's bus, on the
// session's real X server. Each panel (export, import, the sync folder, the audio file, a note's
// "Enregistrer sous…") opens the desktop's window over the window that asked, driven by keys;
// the file chosen there is the one written, imported or kept, and Escape there changes nothing.
#include "RunningAppTest.h"
#include "model/Note.h"
#include "model/store/ModelContext.h"
#include "support/TestEnvironment.h"
#include "support/Xdotool.h"
#include "sync/SyncFolder.h"
#include "ui/common/FileWindow.h"
#include "ui/home/FileDropZone.h"
#include "ui/settings/DataSettingsSection.h"
#include "ui/settings/SyncSection.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QPushButton>

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// What a program prints, once it has ended.
QString outputOf(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted())
        return {};
    test::spinUntil([&] { return p.state() == QProcess::NotRunning; }, 10s);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The X window of another program titled `title`, once it is on screen; 0 when none came.
quint64 desktopWindowTitled(const QString& title, std::chrono::milliseconds within = 20s)
{
    quint64 found = 0;
    test::spinUntil(
        [&] {
            const QStringList ids = outputOf(QStringLiteral("xdotool"),
                                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')})
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString& id : ids) {
                const quint64 window = id.toULongLong();
                bool ours = false;
                for (QWidget* w : QApplication::topLevelWidgets())
                    ours = ours || (w->isVisible() && quint64(w->winId()) == window);
                if (!ours)
                    found = window;
            }
            return found != 0;
        },
        within);
    return found;
}

// The window `window` stands over, as the window manager reads it.
quint64 transientFor(quint64 window)
{
    const QString said = outputOf(QStringLiteral("xprop"),
                                  {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_TRANSIENT_FOR")});
    const qsizetype at = said.indexOf(QStringLiteral("0x"));
    return at < 0 ? 0 : said.mid(at).section(QLatin1Char(' '), 0, 0).toULongLong(nullptr, 16);
}

bool activate(quint64 window)
{
    return test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
}

// Types an absolute path into the chooser's location, then takes it.
bool chooseByLocation(quint64 window, const QString& path)
{
    return activate(window) && test::xdotoolKey(QStringLiteral("ctrl+l")) && test::xdotoolKey(QStringLiteral("ctrl+a"))
        && test::xdotoolType(path) && (test::spinFor(400ms), true) && test::xdotoolKey(QStringLiteral("Return"));
}

bool noFileWindowOfOurs()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<FileWindow*>(w) && w->isVisible())
            return false;
    return true;
}

class DesktopChooserX11Test : public test::RunningAppTest {
protected:
    void SetUp() override
    {
        // The program asks the desktop's chooser, as it does for a user of this desktop.
        ::unsetenv("TIRN_FILE_CHOOSER");
        test::RunningAppTest::SetUp();
    }

    DataSettingsSection* dataBlock()
    {
        SettingsWindow* settings = showSettingsWhole();
        return settings ? settings->findChild<DataSettingsSection*>() : nullptr;
    }
};

} // namespace

TEST_F(DesktopChooserX11Test, TheExportAndTheImportAskTheDesktopsChooserOverTheirWindow)
{
    DataSettingsSection* data = dataBlock();
    ASSERT_NE(data, nullptr);
    const quint64 settingsWindow = quint64(data->window()->winId());
    // Typed without its suffix: the export, JSON only, gives it one, and the import finds it.
    const QString typed = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("sauvegarde-decembre"));
    const QString written = typed + QStringLiteral(".json");

    data->exportButton()->click();
    const quint64 chooser = desktopWindowTitled(QStringLiteral("Exporter mes données"));
    ASSERT_NE(chooser, 0u) << "the desktop's chooser came";
    EXPECT_EQ(transientFor(chooser), settingsWindow) << "over the window that asked";
    EXPECT_TRUE(noFileWindowOfOurs());
    ASSERT_TRUE(activate(chooser));
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(test::xdotoolType(typed));
    test::spinFor(400ms);
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Return")));
    ASSERT_TRUE(test::spinUntil([&] { return data->feedback() == QStringLiteral("Données exportées."); }, 20s))
        << qPrintable(data->feedback().value_or(QStringLiteral("(rien)")));
    EXPECT_TRUE(QFile::exists(written));
    EXPECT_FALSE(QFile::exists(typed));

    data->importButton()->click();
    const quint64 opener = desktopWindowTitled(QStringLiteral("Importer une sauvegarde"));
    ASSERT_NE(opener, 0u);
    EXPECT_EQ(transientFor(opener), settingsWindow);
    ASSERT_TRUE(chooseByLocation(opener, written));
    // What it holds is already in the store: the import says so.
    ASSERT_TRUE(test::spinUntil(
        [&] { return data->feedback() && data->feedback()->startsWith(QStringLiteral("Rien à importer")); }, 30s))
        << qPrintable(data->feedback().value_or(QStringLiteral("(rien)")));
}

TEST_F(DesktopChooserX11Test, EscapeInTheDesktopsChooserChangesNothing)
{
    DataSettingsSection* data = dataBlock();
    ASSERT_NE(data, nullptr);
    const std::optional<QString> before = data->feedback();
    const QStringList filesBefore = QDir::home().entryList(QDir::Files);

    data->exportButton()->click();
    const quint64 chooser = desktopWindowTitled(QStringLiteral("Exporter mes données"));
    ASSERT_NE(chooser, 0u);
    ASSERT_TRUE(activate(chooser));
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Escape")));
    ASSERT_TRUE(
        test::spinUntil([&] { return desktopWindowTitled(QStringLiteral("Exporter mes données"), 200ms) == 0; }, 10s));
    test::spinFor(1s);
    EXPECT_EQ(data->feedback(), before);
    EXPECT_TRUE(noFileWindowOfOurs()) << "a cancel is not a chooser that did not come";
    EXPECT_EQ(QDir::home().entryList(QDir::Files), filesBefore);
    // The window that asked takes keys and clicks again.
    EXPECT_TRUE(data->window()->isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(DesktopChooserX11Test, TheSyncFolderIsTheFolderChosenInTheDesktopsChooser)
{
    SettingsWindow* settings = showSettingsWhole();
    ASSERT_NE(settings, nullptr);
    auto* sync = settings->findChild<SyncSection*>();
    ASSERT_NE(sync, nullptr);
    const QString folder = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("SynchroTirn"));
    ASSERT_TRUE(QDir().mkpath(folder));

    sync->chooseFolderButton()->click();
    const quint64 chooser = desktopWindowTitled(QStringLiteral("Dossier de synchronisation"));
    ASSERT_NE(chooser, 0u);
    EXPECT_EQ(transientFor(chooser), quint64(settings->winId()));
    // GTK's chooser opens a folder question on its recent files, where no folder can be taken:
    // Alt+Home leaves them, and the folder's path typed with its slash is taken by Return.
    ASSERT_TRUE(activate(chooser));
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("alt+Home")));
    test::spinFor(500ms);
    ASSERT_TRUE(chooseByLocation(chooser, folder + QLatin1Char('/')));
    EXPECT_TRUE(test::spinUntil(
        [&] { return desktopWindowTitled(QStringLiteral("Dossier de synchronisation"), 100ms) == 0; }, 10s));
    ASSERT_TRUE(test::spinUntil([&] { return SyncFolder::standard().root() == folder; }, 20s))
        << qPrintable(SyncFolder::standard().root().value_or(QStringLiteral("(aucun)")));
}

TEST_F(DesktopChooserX11Test, TheAudioFileAndANotesSaveAsAreTheFilesChosenInTheDesktopsChooser)
{
    const QString audio = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("reunion.wav"));
    {
        // A second of silence, 16 kHz mono 16-bit PCM.
        const quint32 samples = 16000;
        QByteArray wav("RIFF");
        const auto le32 = [&](quint32 v) {
            for (int i = 0; i < 4; ++i)
                wav.append(char((v >> (8 * i)) & 0xff));
        };
        const auto le16 = [&](quint16 v) {
            wav.append(char(v & 0xff));
            wav.append(char(v >> 8));
        };
        le32(36 + samples * 2);
        wav.append("WAVEfmt ");
        le32(16);
        le16(1);
        le16(1);
        le32(16000);
        le32(32000);
        le16(2);
        le16(16);
        wav.append("data");
        le32(samples * 2);
        wav.append(QByteArray(int(samples * 2), '\0'));
        QFile file(audio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wav);
    }
    auto* zone = window->findChild<FileDropZone*>();
    ASSERT_NE(zone, nullptr);
    std::optional<QString> transcribed;
    zone->setTranscriber([&](const QString& path) { transcribed = path; });
    zone->presentPicker();
    const quint64 picker = desktopWindowTitled(QStringLiteral("Transcrire un fichier audio"));
    ASSERT_NE(picker, 0u);
    EXPECT_EQ(transientFor(picker), quint64(window->winId()));
    ASSERT_TRUE(chooseByLocation(picker, audio));
    ASSERT_TRUE(test::spinUntil([&] { return transcribed.has_value(); }, 20s)) << qPrintable(zone->errorText());
    EXPECT_EQ(*transcribed, audio);

    ModelContext& context = app->mainContext();
    auto note = std::make_shared<Note>(QStringLiteral("Courses"), QStringLiteral("pain et lait"), false);
    context.insert(note);
    ASSERT_TRUE(context.save());
    ASSERT_NE(openNoteAtItsEnd(note->id), nullptr);
    auto* notes = qobject_cast<NotesView*>(root->currentPage());
    ASSERT_NE(notes, nullptr);
    QAction* saveAs = nullptr;
    for (QAction* action : notes->editor()->shareMenu()->actions())
        if (action->text() == QStringLiteral("Enregistrer sous…"))
            saveAs = action;
    ASSERT_NE(saveAs, nullptr);
    saveAs->trigger();
    const quint64 saver = desktopWindowTitled(QStringLiteral("Enregistrer sous…"));
    ASSERT_NE(saver, 0u);
    EXPECT_EQ(transientFor(saver), quint64(window->winId()));
    const QString target = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("courses-du-jour.txt"));
    ASSERT_TRUE(activate(saver));
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(test::xdotoolType(target));
    test::spinFor(400ms);
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Return")));
    ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(target); }, 20s));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("pain et lait"));
}

} // namespace tirn
