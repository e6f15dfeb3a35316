// The data block's file windows of the running application, on the session's real X server,
// used as a person does: a path typed key by key into the name field, into a folder of thousands
// of files, Tab and Return. The window's thread asks the disk nothing while the path is typed
// (neither about the typed path nor about the files listed), the typed path is completed from
// the folder read in the background, a save over a file that exists asks first, and the window
// stays whole at its smallest.
#include "RunningAppTest.h"
#include "support/TestEnvironment.h"
#include "support/ThreadFileCalls.h"
#include "support/WindowPicture.h"
#include "support/Xdotool.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/common/FileWindow.h"
#include "ui/common/FolderListModel.h"
#include "ui/common/PathField.h"
#include "ui/settings/DataSettingsSection.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>

#include <functional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

constexpr int filesInTheFolder = 3000;

FileWindow* shownFileWindowOfTheApp()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<FileWindow*>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// What the file window showed and what its thread asked the disk while the path was typed.
struct TypedIntoTheWindow {
    bool reached = false;
    QStringList calls;
    QString fieldText;
    int completions = 0;
};

class FileDialogX11Test : public test::RunningAppTest {
protected:
    DataSettingsSection* dataBlock()
    {
        auto* settings = showPage<QWidget>(SidebarSection::settings);
        DataSettingsSection* data = nullptr;
        if (settings)
            test::spinUntil([&] { return (data = settings->findChild<DataSettingsSection*>()) != nullptr; }, 10s);
        return data;
    }

    // Clicks `button`, and runs `use` on the file window it opens once the window has the
    // keyboard in its field; the window is closed after.
    bool inTheWindowOf(QPushButton* button, const std::function<void(FileWindow*)>& use)
    {
        button->click();
        FileWindow* dialog = nullptr;
        const bool shown = test::spinUntil(
            [&] {
                dialog = shownFileWindowOfTheApp();
                return dialog && dialog->isActiveWindow() && dialog->pathField()->hasFocus();
            },
            10s);
        if (shown)
            use(dialog);
        if ((dialog = shownFileWindowOfTheApp()))
            dialog->reject();
        return shown && test::spinUntil([&] { return !shownFileWindowOfTheApp(); }, 60s);
    }

    QString folderOfFiles(const QString& name, int count)
    {
        const QString folder = QDir::home().filePath(name);
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            QFile file(QDir(folder).filePath(QStringLiteral("piece-%1.json").arg(i, 4, 10, QLatin1Char('0'))));
            if (file.open(QIODevice::WriteOnly))
                file.write("{}\n");
        }
        return folder;
    }
};

} // namespace

TEST_F(FileDialogX11Test, APathTypedIntoTheImportWindowAsksTheDiskNothingOnTheWindowsThread)
{
    const QString folder = folderOfFiles(QStringLiteral("sauvegardes"), filesInTheFolder);
    const QString typed = folder + QStringLiteral("/piece-12");
    DataSettingsSection* data = dataBlock();
    ASSERT_NE(data, nullptr);

    TypedIntoTheWindow seen;
    ASSERT_TRUE(inTheWindowOf(data->importButton(), [&](FileWindow* dialog) {
        PathField* field = dialog->pathField();
        test::spinFor(500ms);
        test::ThreadFileCalls trace;
        seen.reached = trace.start(::getpid(), QDir(test::TestEnvironment::root()).filePath(QStringLiteral("trace")));
        if (seen.reached) {
            seen.reached = test::xdotoolType(typed);
            // The typed folder is read in the background, after the keys.
            test::spinUntil([&] { return field->completer()->completionCount() > 0; }, 10s);
            test::spinFor(1500ms);
        }
        seen.calls = trace.stop();
        seen.fieldText = field->text();
        seen.completions = field->completer()->completionCount();
    }));

    ASSERT_TRUE(seen.reached) << "the window's thread could not be watched while typing";
    EXPECT_EQ(seen.fieldText, typed);
    // "piece-12" begins 10 of the names: 1200 to 1299 less the ones past the folder's count.
    EXPECT_EQ(seen.completions, 100) << "the typed path is completed from the folder read";
    // Any call naming what was typed past the home folder (the typed text as it grows, the
    // folder it names, a file listed there).
    QStringList aboutTheTypedPath;
    for (const QString& call : seen.calls)
        if (call.contains(QDir::homePath() + QStringLiteral("/s")))
            aboutTheTypedPath << call;
    EXPECT_TRUE(aboutTheTypedPath.isEmpty())
        << aboutTheTypedPath.size() << " calls, the first: " << qPrintable(aboutTheTypedPath.value(0));
}

TEST_F(FileDialogX11Test, TabCompletesAFolderReturnEntersItBackspaceGoesUpAndReturnOnAFileImportsIt)
{
    folderOfFiles(QStringLiteral("sauvegardes"), 3);
    DataSettingsSection* data = dataBlock();
    ASSERT_NE(data, nullptr);
    QString completed;
    QString shown;
    QString chosen;
    QStringList wentUp;
    ASSERT_TRUE(inTheWindowOf(data->importButton(), [&](FileWindow* dialog) {
        QObject::connect(dialog, &FileWindow::fileSelected, dialog, [&](const QString& path) { chosen = path; });
        test::xdotoolType(QStringLiteral("~/sauv"));
        test::spinUntil([&] { return dialog->pathField()->completer()->completionCount() == 1; }, 10s);
        test::xdotoolKey(QStringLiteral("Tab"));
        test::spinUntil([&] { return dialog->pathField()->text().endsWith(u'/'); }, 5s);
        completed = dialog->pathField()->text();
        test::xdotoolKey(QStringLiteral("Return"));
        test::spinUntil([&] { return dialog->rows()->rowCount() == 3; }, 10s);
        shown = dialog->folder();
        // Backspace in the empty field goes up; Alt+Up too, from a folder entered by its row.
        test::xdotoolKey(QStringLiteral("BackSpace"));
        test::spinUntil([&] { return dialog->folder() == QDir::homePath(); }, 5s);
        wentUp << dialog->folder();
        dialog->openFolder(shown);
        test::xdotoolKey(QStringLiteral("alt+Up"));
        test::spinUntil([&] { return dialog->folder() == QDir::homePath(); }, 5s);
        wentUp << dialog->folder();
        // Once it has chosen, the window goes.
        const QPointer<FileWindow> window(dialog);
        test::xdotoolType(QStringLiteral("sauvegardes/piece-0001.json"));
        test::xdotoolKey(QStringLiteral("Return"));
        test::spinUntil([&] { return !window || !window->isVisible(); }, 10s);
    }));
    EXPECT_EQ(completed, QStringLiteral("~/sauvegardes/"));
    EXPECT_EQ(shown, QDir::home().filePath(QStringLiteral("sauvegardes")));
    EXPECT_EQ(wentUp, QStringList({QDir::homePath(), QDir::homePath()}));
    EXPECT_EQ(chosen, QDir::home().filePath(QStringLiteral("sauvegardes/piece-0001.json")));
    // The import read it (a file of "{}" is not a backup).
    EXPECT_TRUE(test::spinUntil([&] { return data->feedback().has_value(); }, 20s));
}

TEST_F(FileDialogX11Test, SavingOverAFileThatExistsAsksFirstAndReturnDeclines)
{
    const QString existing = QDir::home().filePath(QStringLiteral("gardee.json"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("à garder\n");
    }
    DataSettingsSection* data = dataBlock();
    ASSERT_NE(data, nullptr);
    bool asked = false;
    bool defaultIsCancel = false;
    bool stillOpen = false;
    ASSERT_TRUE(inTheWindowOf(data->exportButton(), [&](FileWindow* dialog) {
        const QPointer<FileWindow> window(dialog);
        dialog->pathField()->clear();
        test::xdotoolType(existing);
        test::xdotoolKey(QStringLiteral("Return"));
        QMessageBox* question = nullptr;
        asked = test::spinUntil(
            [&] {
                question = window ? window->findChild<QMessageBox*>() : nullptr;
                return question && question->isVisible() && DestructiveConfirmation::takesKeys(question);
            },
            10s);
        if (!asked)
            return;
        defaultIsCancel = question->defaultButton() == DestructiveConfirmation::cancelButton(question);
        const QPointer<QMessageBox> answered(question);
        test::xdotoolKey(QStringLiteral("Return"));
        test::spinUntil([&] { return !answered || !answered->isVisible(); }, 5s);
        test::spinFor(300ms);
        stillOpen = window && window->isVisible();
    }));
    EXPECT_TRUE(asked) << "no question before the file was replaced";
    EXPECT_TRUE(defaultIsCancel);
    EXPECT_TRUE(stillOpen) << "Return on the question chose the file";
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("à garder\n"));
    EXPECT_FALSE(data->feedback().value_or(QString()).startsWith(QStringLiteral("Données exportées")));
}

TEST_F(FileDialogX11Test, TheWindowStaysWholeAtItsSmallestAndBesideTheSmallestMainWindow)
{
    folderOfFiles(QStringLiteral("sauvegardes"), 40);
    window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()));
    test::spinFor(300ms);
    DataSettingsSection* data = dataBlock();
    ASSERT_NE(data, nullptr);
    QStringList faults;
    ASSERT_TRUE(inTheWindowOf(data->importButton(), [&](FileWindow* dialog) {
        const QRect screen = dialog->screen()->availableGeometry();
        for (const QSize size : {dialog->size(), dialog->minimumSize()}) {
            dialog->resize(size);
            test::spinFor(300ms);
            const QString at = QStringLiteral("%1x%2: ").arg(dialog->width()).arg(dialog->height());
            test::saveWindowPicture(*dialog,
                                    QStringLiteral("file-window-%1x%2.png").arg(size.width()).arg(size.height()));
            if (!screen.contains(dialog->frameGeometry()))
                faults << at + QStringLiteral("off the screen");
            for (QWidget* control : dialog->findChildren<QWidget*>()) {
                if (!control->isVisibleTo(dialog) || !control->focusPolicy() || control->window() != dialog)
                    continue;
                const QRect inWindow(control->mapTo(dialog, QPoint(0, 0)), control->size());
                if (!dialog->rect().contains(inWindow) || control->width() < 24 || control->height() < 16)
                    faults << at + control->metaObject()->className() + QLatin1Char(' ') + control->accessibleName();
            }
            const QTreeView* list = dialog->list();
            if (list->viewport()->height() < 4 * list->sizeHintForRow(0))
                faults << at + QStringLiteral("fewer than four rows shown");
            if (dialog->pathField()->width() < 150)
                faults << at + QStringLiteral("the field too narrow");
        }
    }));
    // A filter whose label lists many patterns, as the audio files' does, leaves the path its room.
    FileWindow audio(window, QStringLiteral("Transcrire un fichier audio"), FileWindow::Purpose::openFile,
                     QDir::homePath(),
                     QStringLiteral("Fichiers audio (*.m4a *.mp3 *.wav *.aac *.flac *.ogg *.oga *.opus *.aif *.aiff "
                                    "*.aifc *.caf *.wma *.amr)"));
    audio.show();
    for (const QSize size : {audio.size(), audio.minimumSize()}) {
        audio.resize(size);
        test::spinFor(300ms);
        if (audio.pathField()->width() < audio.width() / 2)
            faults << QStringLiteral("%1x%2: the field beside a long filter %3 px wide")
                          .arg(audio.width())
                          .arg(audio.height())
                          .arg(audio.pathField()->width());
    }
    EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join(QLatin1Char('\n')));
}

} // namespace tirn
