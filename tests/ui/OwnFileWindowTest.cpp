// The program's own file window, where the desktop offers no chooser: every name the disk holds
// listed readably and chosen as the disk names it, a read error said as one, a missing folder
// said as one, the places a person goes to offered in every window, a folder made where a folder
// is chosen, a save given the suffix of its filter, and Backspace held down that stops once the
// name it clears is gone.
#include "base/LocalFileNames.h"
#include "base/SettingsSuite.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "ui/common/FileDialogs.h"
#include "ui/common/FolderListModel.h"
#include "ui/common/PathField.h"

#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeView>

#include <memory>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

using Purpose = FileWindow::Purpose;

// The folder is made with any missing parents, so a nested name such as "haut/bas" works, and one
// that already exists is kept with what it holds.
QString ownWindowFolder(const QString& name)
{
    const QString folder = QDir(test::TestEnvironment::root()).filePath(name);
    QDir().mkpath(folder);
    return folder;
}

// A file named by its bytes, whatever they are.
bool writeNamed(const QString& folder, const QByteArray& name, const QByteArray& content = "{}\n")
{
    // The path is joined as bytes and opened by the system call, so a name that is no valid UTF-8
    // reaches the disk unchanged, with no text conversion on the way.
    const QByteArray path = LocalFileNames::encode(folder) + '/' + name;
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0)
        return false;
    const bool written = ::write(file, content.constData(), size_t(content.size())) == content.size();
    // The close comes first in the condition, so the descriptor is given back even when the write
    // fell short.
    return ::close(file) == 0 && written;
}

// The window's folder read once it is (the listing that answered `openFolder`).
bool listed(FileWindow& window)
{
    // The signal must come after this connection, so call this right after the window is made or
    // after `openFolder`, before anything else runs the event loop. The result is false when the
    // wait runs out.
    bool done = false;
    const QMetaObject::Connection once = QObject::connect(&window, &FileWindow::folderListed, [&] { done = true; });
    const bool came = test::spinUntil([&] { return done; });
    QObject::disconnect(once);
    return came;
}

// The display text of the name column, in the model's row order: what a person reads, which can
// differ from the name on the disk.
QStringList shownRows(const FileWindow& window)
{
    QStringList rows;
    for (int row = 0; row < window.rows()->rowCount(); ++row)
        rows << window.rows()->data(window.rows()->index(row, FolderListModel::name), Qt::DisplayRole).toString();
    return rows;
}

// What the window answers once its path is taken, or its refusal.
struct Taken {
    // At most one of the two is filled: a chosen path leaves `said` empty. When neither answer
    // came in time, `said` holds the status as it stood.
    QString chosen;
    QString said;
};

Taken takeTyped(FileWindow& window, const QString& typed)
{
    QString chosen;
    const QMetaObject::Connection once =
        QObject::connect(&window, &FileWindow::fileSelected, [&](const QString& path) { chosen = path; });
    // The status before accepting is kept because a refusal is recognised by its change. A refusal
    // worded like the status already shown would be noticed only after the five seconds, so use a
    // fresh window for each path typed.
    const QString before = window.status();
    window.pathField()->setText(typed);
    window.accept();
    test::spinUntil([&] { return !chosen.isEmpty() || window.status() != before; }, 5s);
    // The lambda writes to a local of this call, so the connection must not outlive it.
    QObject::disconnect(once);
    return {chosen, chosen.isEmpty() ? window.status() : QString()};
}

void pressBackspace(QWidget* field, bool held)
{
    // `held` is the auto-repeat flag of the key event, the one thing that tells a key kept down
    // from a new press. The event is delivered before this returns, and no release follows.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString(), held);
    QApplication::sendEvent(field, &press);
}

} // namespace

TEST(OwnFileWindow, EveryNameIsListedReadablyAndChosenAsTheDiskNamesIt)
{
    const QString folder = ownWindowFolder(QStringLiteral("noms"));
    // The byte E9 followed by "-" is no valid UTF-8, and the next name holds a real line break.
    // Both are legal file names on Linux, and neither can be shown as it is.
    ASSERT_TRUE(writeNamed(folder, "caf\xe9-invalide.json"));
    ASSERT_TRUE(writeNamed(folder, "ligne1\nligne2.json"));
    ASSERT_TRUE(writeNamed(folder, "normal.json"));
    const std::unique_ptr<FileWindow> window(FileDialogs::make(nullptr, QStringLiteral("Importer"), Purpose::openFile,
                                                               folder, QStringLiteral("JSON (*.json)")));
    ASSERT_TRUE(listed(*window));
    // The stray byte shows as U+FFFD and the line break as U+2424, so a name keeps to one row. The
    // row numbers of the cases below rest on this order.
    EXPECT_EQ(shownRows(*window),
              (QStringList{QStringLiteral("caf\uFFFD-invalide.json"), QStringLiteral("ligne1\u2424ligne2.json"),
                           QStringLiteral("normal.json")}));

    struct Case {
        int row;
        QByteArray bytes;
    };
    for (const Case& c : {Case{0, "caf\xe9-invalide.json"}, Case{1, "ligne1\nligne2.json"}}) {
        // Declared within the loop, so the second round waits for its own answer and not for the
        // path left by the first.
        QString chosen;
        const QMetaObject::Connection once =
            QObject::connect(window.get(), &FileWindow::fileSelected, [&](const QString& path) { chosen = path; });
        window->list()->setCurrentIndex(window->rows()->index(c.row, 0));
        EXPECT_EQ(window->pathField()->text(), shownRows(*window).value(c.row)) << "the field shows it readably";
        window->accept();
        ASSERT_TRUE(test::spinUntil([&] { return !chosen.isEmpty(); })) << c.bytes.constData();
        QObject::disconnect(once);
        // The comparison is made in bytes. A path rebuilt from the text in the field would carry
        // U+FFFD, encoded as EF BF BD in UTF-8, where the disk has the single byte E9.
        EXPECT_EQ(LocalFileNames::encode(chosen), LocalFileNames::encode(folder) + '/' + c.bytes);
    }
    // A completion of what is typed names the file as the disk does too.
    window->pathField()->setText(QStringLiteral("caf"));
    // Completions are not there as soon as the text is set, so the count is awaited before the
    // current one is read.
    ASSERT_TRUE(test::spinUntil([&] { return window->pathField()->completer()->completionCount() > 0; }));
    EXPECT_EQ(LocalFileNames::encode(window->pathField()->completer()->currentCompletion()), "caf\xe9-invalide.json");
}

TEST(OwnFileWindow, AFolderWhoseReadingFailsOnceOpenIsSaidSo)
{
    // A process that has ended and is not yet reaped: its network folder opens, and its reading
    // fails.
    const pid_t ended = ::fork();
    // `_exit` leaves the child without running the exit handlers or flushing the buffers it copied
    // from the test process.
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    // Time for the child to end. It stays unreaped until the `waitpid` at the end, which keeps its
    // entry under /proc; reaping it sooner would take the folder away before the window opens it.
    test::spinFor(100ms);
    const QString failing = QStringLiteral("/proc/%1/net").arg(ended);
    const std::unique_ptr<FileWindow> window(FileDialogs::make(nullptr, QStringLiteral("Importer"), Purpose::openFile,
                                                               ownWindowFolder(QStringLiteral("lu"))));
    // The first folder's listing is awaited before the second is asked for; otherwise its signal
    // could be taken for the answer about the failing one.
    ASSERT_TRUE(listed(*window));
    window->openFolder(failing);
    ASSERT_TRUE(listed(*window));
    EXPECT_EQ(window->status(),
              QStringLiteral("Ce dossier n'a pas pu être lu en entier : une erreur de lecture l'a interrompu."));
    ::waitpid(ended, nullptr, 0);
}

TEST(OwnFileWindow, APathWhoseFolderIsMissingIsSaidAMissingFolder)
{
    const QString folder = ownWindowFolder(QStringLiteral("chemins"));
    ASSERT_TRUE(writeNamed(folder, "present.json"));
    const QString missingFolder = QStringLiteral("Ce dossier n'existe pas.");
    struct Case {
        const char* label;
        Purpose purpose;
        QString typed;
        QString said;
    };
    // The message turns on the first thing missing. For "nulle-part/a.json" the folder is already
    // absent, so the folder is named; for "absent.json" the folder exists and the file is named. A
    // folder to choose may itself be missing, but not its parent: "nulle-part/sous" is refused,
    // while a single new name is made in the next test.
    const Case cases[] = {
        {"a file in a missing folder", Purpose::openFile, QStringLiteral("nulle-part/a.json"), missingFolder},
        {"a missing folder typed as one", Purpose::openFile, QStringLiteral("nulle-part/"), missingFolder},
        {"a missing file", Purpose::openFile, QStringLiteral("absent.json"),
         QStringLiteral("Ce fichier n'existe pas.")},
        {"a save into a missing folder", Purpose::saveFile, QStringLiteral("nulle-part/x.json"), missingFolder},
        {"a folder in a missing folder", Purpose::chooseFolder, QStringLiteral("nulle-part/sous"), missingFolder},
        {"a file as a folder", Purpose::chooseFolder, QStringLiteral("present.json"),
         QStringLiteral("Ce n'est pas un dossier.")},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<FileWindow> window(
            FileDialogs::make(nullptr, QStringLiteral("Fichier"), c.purpose, folder, QStringLiteral("JSON (*.json)")));
        ASSERT_TRUE(listed(*window)) << c.label;
        const Taken taken = takeTyped(*window, c.typed);
        EXPECT_EQ(taken.chosen, QString()) << c.label;
        EXPECT_EQ(taken.said, c.said) << c.label;
    }
    // None of the refusals, the save and the folder choice included, left the missing folder
    // behind on the disk.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("nulle-part"))));
}

TEST(OwnFileWindow, AFolderIsMadeWhereAFolderIsChosenByItsNameOrItsButton)
{
    const QString folder = ownWindowFolder(QStringLiteral("dossiers"));
    const std::unique_ptr<FileWindow> byName(
        FileDialogs::make(nullptr, QStringLiteral("Dossier de synchronisation"), Purpose::chooseFolder, folder));
    ASSERT_TRUE(listed(*byName));
    // The name has no folder on the disk yet. Accepting it makes the folder inside the one shown
    // and chooses it at once, with no question asked.
    const Taken taken = takeTyped(*byName, QStringLiteral("SynchroTirn"));
    EXPECT_EQ(taken.said, QString());
    EXPECT_EQ(taken.chosen, QDir(folder).filePath(QStringLiteral("SynchroTirn")));
    EXPECT_TRUE(QFileInfo(taken.chosen).isDir());

    const std::unique_ptr<FileWindow> byButton(
        FileDialogs::make(nullptr, QStringLiteral("Dossier de synchronisation"), Purpose::chooseFolder, folder));
    ASSERT_TRUE(listed(*byButton));
    QPushButton* button = nullptr;
    // The button is found by its label, so a change of wording, down to the single "…" character,
    // makes this lookup fail.
    for (QPushButton* b : byButton->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Nouveau dossier…"))
            button = b;
    ASSERT_NE(button, nullptr);
    button->click();
    QInputDialog* asked = nullptr;
    // The click returns while the question is still open, so the dialog is looked for among the
    // window's children until it appears.
    ASSERT_TRUE(test::spinUntil([&] { return (asked = byButton->findChild<QInputDialog*>()) != nullptr; }));
    asked->setTextValue(QStringLiteral("Archives"));
    asked->accept();
    // Accepting the name makes the folder and lists it in turn; that second listing is awaited so
    // that `folder()` is read after the move.
    ASSERT_TRUE(listed(*byButton));
    const QString made = QDir(folder).filePath(QStringLiteral("Archives"));
    EXPECT_TRUE(QFileInfo(made).isDir());
    EXPECT_EQ(byButton->folder(), made) << "the window goes into it, to choose it";
}

TEST(OwnFileWindow, EveryWindowOffersTheLastFolderFirstThenHomeAndTheUserFolders)
{
    const QString home = QDir::homePath();
    // French names, so that finding "Bureau" among the places shows the user's own folder file was
    // read, rather than a built-in English name such as Desktop.
    for (const char* sub : {"Documents", "Téléchargements", "Bureau"})
        ASSERT_TRUE(QDir().mkpath(home + QLatin1Char('/') + QString::fromUtf8(sub)));
    QFile dirs(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // The literal is cut after `\xa9` because the next letter, "c", is a hexadecimal digit and
    // would be taken into the escape.
    dirs.write("XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
               "XDG_DOWNLOAD_DIR=\"$HOME/T\xc3\xa9l\xc3\xa9"
               "chargements\"\n");
    dirs.close();
    const QString last = ownWindowFolder(QStringLiteral("dernier"));
    // Stored before a window is made, as the windows below are expected to find it there.
    SettingsSuite::standard().setString(FileQuestion::lastFolderKey, last);
    for (const Purpose purpose : {Purpose::openFile, Purpose::saveFile, Purpose::chooseFolder}) {
        const std::unique_ptr<FileWindow> window(FileDialogs::make(nullptr, QStringLiteral("Fichier"), purpose, home));
        // The places arrive after the window is made, so they are awaited.
        ASSERT_TRUE(test::spinUntil([&] { return !window->places().isEmpty(); }));
        const QStringList places = window->places();
        // The last folder comes first even though the window opens on the home folder. The first
        // two ranks are fixed here; the others are checked for presence, not for order.
        EXPECT_EQ(places.value(0), last);
        EXPECT_EQ(places.value(1), home);
        for (const char* sub : {"Bureau", "Documents", "Téléchargements"})
            EXPECT_TRUE(places.contains(home + QLatin1Char('/') + QString::fromUtf8(sub))) << sub;
        EXPECT_TRUE(places.contains(QStringLiteral("/")));
    }
}

TEST(OwnFileWindow, ASaveTakesTheSuffixItsFilterNames)
{
    const QString folder = ownWindowFolder(QStringLiteral("suffixes"));
    struct Case {
        QString filter;
        QString typed;
        QString saved;
    };
    // A suffix is added unless the name already ends with the filter's own, whatever its case.
    // "sauvegarde.decembre" ends in ".decembre", which is not ".json", so it gains one;
    // "deja.JSON" stays as typed; with no filter nothing is added.
    const Case cases[] = {
        {QStringLiteral("JSON (*.json)"), QStringLiteral("sauvegarde-decembre"),
         QStringLiteral("sauvegarde-decembre.json")},
        {QStringLiteral("JSON (*.json)"), QStringLiteral("sauvegarde.decembre"),
         QStringLiteral("sauvegarde.decembre.json")},
        {QStringLiteral("JSON (*.json)"), QStringLiteral("deja.JSON"), QStringLiteral("deja.JSON")},
        {QStringLiteral("Texte (*.txt)"), QStringLiteral("Courses"), QStringLiteral("Courses.txt")},
        {QString(), QStringLiteral("sans-filtre"), QStringLiteral("sans-filtre")},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<FileWindow> window(
            FileDialogs::make(nullptr, QStringLiteral("Enregistrer"), Purpose::saveFile, folder, c.filter));
        ASSERT_TRUE(listed(*window));
        EXPECT_EQ(takeTyped(*window, c.typed).chosen, QDir(folder).filePath(c.saved)) << qPrintable(c.typed);
    }
}

TEST(OwnFileWindow, BackspaceHeldDownStopsOnceTheNameItClearsIsGone)
{
    // Two levels, so that climbing out of "bas" lands in a known folder, "haut".
    const QString folder = ownWindowFolder(QStringLiteral("haut/bas"));
    const std::unique_ptr<FileWindow> window(
        FileDialogs::make(nullptr, QStringLiteral("Enregistrer"), Purpose::saveFile, folder));
    ASSERT_TRUE(listed(*window));
    PathField* field = window->pathField();
    field->setText(QStringLiteral("ab"));
    field->setCursorPosition(2);
    // The first press leaves "a" and the first repeat leaves nothing. The five repeats that remain
    // reach an empty field, where a new press would go up to the parent folder.
    pressBackspace(field, false);
    for (int repeat = 0; repeat < 6; ++repeat)
        pressBackspace(field, true);
    // Time for a climb that was put off to happen, so that the unchanged folder below means
    // something.
    test::spinFor(100ms);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(window->folder(), folder) << "the key held did not climb";
    pressBackspace(field, false);
    // Read with no wait: `folder()` gives the parent as soon as the press is handled, before its
    // listing comes back.
    EXPECT_EQ(window->folder(), QFileInfo(folder).path()) << "a press of its own does";
}

} // namespace tirn
