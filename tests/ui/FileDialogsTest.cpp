// The program's file dialogs: each made by FileDialogs, and each listing a folder read off the
// window's thread, with its kinds told from the names alone, in the order a reader sorts them,
// filtered as the caller asked; a folder it cannot read is said so.
#include "ui/common/FileDialogs.h"

#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "ui/common/FolderListModel.h"
#include "ui/common/PathField.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTreeView>

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

// Searches the text of the sources under src rather than running them. The pattern has three
// forms: `new QFileDialog`, a static call such as `QFileDialog::getOpenFileName(`, and a local
// object such as `QFileDialog dialog(`. Being a text search, it would also match these in a
// comment.
TEST(FileDialogsTest, EveryFileDialogOfTheProgramIsMadeByFileDialogs)
{
    // A dialog made any other way (Qt's static functions, a QFileDialog of its own) lists its
    // folders with Qt's provider, on the window's thread.
    static const QRegularExpression madeElsewhere(
        QStringLiteral("new\\s+QFileDialog\\b|QFileDialog::get\\w+\\s*\\(|\\bQFileDialog\\s+\\w+\\s*[({]"));
    // Paths are collected and checked once at the end, so a failure names every file concerned and
    // not just the first.
    QStringList found;
    QDirIterator files(test::TestEnvironment::sourceDir() + QStringLiteral("/src"),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The one file left out of the search, as it is where the dialogs are made.
        if (path.endsWith(QStringLiteral("/ui/common/FileDialogs.cpp")))
            continue;
        QFile file(path);
        // A file that cannot be opened stops the test; skipped, it would count as having no match.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        if (madeElsewhere.match(QString::fromUtf8(file.readAll())).hasMatch())
            found << path;
    }
    EXPECT_TRUE(found.isEmpty()) << qPrintable(found.join(u'\n'));
}

TEST(FileDialogsTest, AWindowListsItsFolderSortedAndFilteredOffItsThread)
{
    using namespace std::chrono_literals;
    const QString folder = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("dialogs"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/dossier")));
    // The names are picked for the order and the filter: "piece-2" must come before "piece-10"
    // although "1" sorts before "2", and "Archive.JSON" must pass a lower-case "*.json".
    for (const char* name : {"piece-10.json", "piece-2.json", "LISEZMOI", "note.txt", "Archive.JSON"}) {
        QFile file(QDir(folder).filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
        // Three bytes, which the size column below must show as "3 octets".
        file.write("{}\n");
    }
    struct Case {
        FileWindow::Purpose purpose;
        QString filter;
        QStringList rows;
    };
    // The JSON filter drops LISEZMOI and note.txt but keeps the folder, which comes first. An
    // empty filter lets every file through, and choosing a folder lists no files at all.
    for (const Case& c :
         {Case{FileWindow::Purpose::openFile,
               QStringLiteral("JSON (*.json)"),
               {QStringLiteral("dossier"), QStringLiteral("Archive.JSON"), QStringLiteral("piece-2.json"),
                QStringLiteral("piece-10.json")}},
          Case{FileWindow::Purpose::saveFile,
               {},
               {QStringLiteral("dossier"), QStringLiteral("Archive.JSON"), QStringLiteral("LISEZMOI"),
                QStringLiteral("note.txt"), QStringLiteral("piece-2.json"), QStringLiteral("piece-10.json")}},
          Case{FileWindow::Purpose::chooseFolder, {}, {QStringLiteral("dossier")}}}) {
        const std::unique_ptr<FileWindow> window(
            FileDialogs::make(nullptr, QStringLiteral("Choisir"), c.purpose, folder, c.filter));
        // The folder is known at once, before its rows have been read.
        EXPECT_EQ(window->folder(), folder);
        // The listing is null until the read comes back, so the rows are meaningful only after
        // this wait, which gives up after ten seconds.
        ASSERT_TRUE(test::spinUntil([&] { return window->rows()->listing() != nullptr; }, 10s));
        QStringList rows;
        for (int row = 0; row < window->rows()->rowCount(); ++row)
            rows << window->rows()->entry(row)->name;
        EXPECT_EQ(rows, c.rows) << qPrintable(c.filter);
        EXPECT_EQ(window->status(), QString());
    }
    // The columns a row shows, every text made by the lister.
    const FolderListing listing = FolderLister::read(FolderQuery{folder, {QStringLiteral("*.json")}, false, {}});
    ASSERT_GE(listing.entries.size(), 2);
    EXPECT_EQ(listing.entries[0].kind, QStringLiteral("Dossier"));
    EXPECT_EQ(listing.entries[1].kind, QStringLiteral("Fichier JSON"));
    EXPECT_EQ(listing.entries[1].size, QStringLiteral("3 octets"));
    EXPECT_FALSE(listing.entries[1].modified.isEmpty());
    // A model that was never given a listing must still name each of its columns.
    FolderListModel model;
    for (int section = 0; section < FolderListModel::columns; ++section)
        EXPECT_FALSE(model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString().isEmpty());
    EXPECT_EQ(model.headerData(FolderListModel::name, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Nom"));
}

TEST(FileDialogsTest, AFolderTheWindowCannotReadIsSaidSo)
{
    using namespace std::chrono_literals;
    const QString root = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("dialogsClosed"));
    const QString closed = root + QStringLiteral("/ferme");
    ASSERT_TRUE(QDir().mkpath(closed));
    // Mode 0 takes every permission from the folder; the last line of the test gives them back to
    // the owner, so that the folder can be opened again.
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0), 0);
    struct Case {
        QString folder;
        QString said;
    };
    // "parti" is never created, so it stands for a missing folder. The readable root comes after
    // it on purpose: its empty status shows that the earlier message is cleared.
    std::vector<Case> cases{{root + QStringLiteral("/parti"), QStringLiteral("Ce dossier n'existe pas.")},
                            {root, QString()}};
    // The system's administrator reads every folder.
    if (::geteuid() != 0)
        cases.push_back({closed, QStringLiteral("Ce dossier ne peut pas être lu.")});
    // One window serves all the cases, so each starts from the state the previous one left.
    const std::unique_ptr<FileWindow> window(
        FileDialogs::make(nullptr, QStringLiteral("Choisir"), FileWindow::Purpose::chooseFolder, root));
    for (const Case& c : cases) {
        bool listed = false;
        // Connected before openFolder(), so the signal cannot be missed. It is disconnected after
        // the wait because the lambda refers to `listed`, which ends with this turn of the loop.
        const QMetaObject::Connection once =
            QObject::connect(window.get(), &FileWindow::folderListed, [&] { listed = true; });
        window->openFolder(c.folder);
        ASSERT_TRUE(test::spinUntil([&] { return listed; }, 10s));
        QObject::disconnect(once);
        // The window moves to the folder asked for even when it cannot be read; only the status
        // tells the difference.
        EXPECT_EQ(window->folder(), c.folder);
        EXPECT_EQ(window->status(), c.said) << qPrintable(c.folder);
    }
    ::chmod(QFile::encodeName(closed).constData(), 0700);
}

// Checks the path arithmetic alone; the test creates none of these files. "../c" from /srv/docs
// becomes /srv/c with the ".." folded away, a leading "~" becomes the home folder, and an absolute
// path ignores the folder shown. Empty input stays empty instead of turning into the folder
// itself.
TEST(FileDialogsTest, ATypedPathIsTakenFromTheFolderShownTheHomeFolderOrTheRoot)
{
    // Taken from the system, so the "~" cases hold for whichever user runs the test.
    const QString home = QDir::homePath();
    for (const auto& [typed, resolved] :
         {std::pair{QStringLiteral("a.json"), QStringLiteral("/srv/docs/a.json")},
          std::pair{QStringLiteral("sous/b.json"), QStringLiteral("/srv/docs/sous/b.json")},
          std::pair{QStringLiteral("../c"), QStringLiteral("/srv/c")}, std::pair{QStringLiteral("~"), home},
          std::pair{QStringLiteral("~/d.json"), home + QStringLiteral("/d.json")},
          std::pair{QStringLiteral("/etc/e"), QStringLiteral("/etc/e")}, std::pair{QString(), QString()}})
        EXPECT_EQ(PathField::resolve(typed, QStringLiteral("/srv/docs")), resolved) << qPrintable(typed);
}

} // namespace tirn
