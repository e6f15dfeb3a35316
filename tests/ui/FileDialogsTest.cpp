// The program's file dialogs: each made by FileDialogs, and each listing a folder with the icons
// and kinds it tells from the listing alone, every row of its lists one line high.
#include "ui/common/FileDialogs.h"

#include "support/TestEnvironment.h"
#include "ui/common/FixedFileIcons.h"

#include <QCompleter>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QTreeView>

#include <memory>

#include <gtest/gtest.h>

namespace tirn {

TEST(FileDialogsTest, EveryFileDialogOfTheProgramIsMadeByFileDialogs)
{
    // A dialog made any other way (Qt's static functions, a QFileDialog of its own) lists its
    // folders with Qt's provider, on the window's thread.
    static const QRegularExpression madeElsewhere(
        QStringLiteral("new\\s+QFileDialog\\b|QFileDialog::get\\w+\\s*\\(|\\bQFileDialog\\s+\\w+\\s*[({]"));
    QStringList found;
    QDirIterator files(test::TestEnvironment::sourceDir() + QStringLiteral("/src"),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.endsWith(QStringLiteral("/ui/common/FileDialogs.cpp")))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        if (madeElsewhere.match(QString::fromUtf8(file.readAll())).hasMatch())
            found << path;
    }
    EXPECT_TRUE(found.isEmpty()) << qPrintable(found.join(u'\n'));
}

TEST(FileDialogsTest, ADialogListsWithFixedIconsAndRowsOfOneHeight)
{
    const QString folder = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("dialogs"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/dossier")));
    struct Case {
        const char* name;
        const char* kind;
        bool folder;
    };
    const std::unique_ptr<QFileDialog> dialog(FileDialogs::make(nullptr, QStringLiteral("Choisir"), folder));
    ASSERT_TRUE(FileDialogs::isPrepared(*dialog));
    const QAbstractFileIconProvider* icons = dialog->iconProvider();
    for (const Case& c : {Case{"dossier", "Dossier", true}, Case{"sauvegarde.json", "Fichier JSON", false},
                          Case{"LISEZMOI", "Fichier", false}, Case{"enregistrement.m4a", "Fichier M4A", false}}) {
        const QString path = QDir(folder).filePath(QLatin1String(c.name));
        if (!c.folder) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
            file.write("{}\n");
        }
        const QFileInfo info(path);
        EXPECT_EQ(icons->type(info), QLatin1String(c.kind)) << c.name;
        const QIcon expected =
            icons->icon(c.folder ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
        EXPECT_EQ(icons->icon(info).cacheKey(), expected.cacheKey()) << c.name;
    }
    auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* names = dialog->findChild<QListView*>(QStringLiteral("listView"));
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(details && names && field && field->completer());
    EXPECT_TRUE(details->uniformRowHeights());
    EXPECT_TRUE(names->uniformItemSizes());
    auto* completions = qobject_cast<QListView*>(field->completer()->popup());
    ASSERT_NE(completions, nullptr);
    EXPECT_TRUE(completions->uniformItemSizes());
}

} // namespace tirn
