// The import's file window of the running application, on the session's real X server: a path
// typed key by key into its name field, into a folder of thousands of files, as a person does.
// The window's thread asks the disk about what was typed, never about each file of the folders
// the window lists (their kinds and icons, which Qt's own provider finds by opening each file),
// and the file window stays usable: the folder listed, the typed path completed.
#include "RunningAppTest.h"
#include "support/TestEnvironment.h"
#include "support/ThreadFileCalls.h"
#include "support/Xdotool.h"
#include "ui/common/FileDialogs.h"
#include "ui/settings/DataSettingsSection.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

constexpr int filesInTheFolder = 3000;

QFileDialog* shownFileDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// What the file window showed and what its thread asked the disk while the path was typed.
struct TypedIntoTheWindow {
    bool reached = false;
    bool prepared = false;
    QStringList calls;
    QString fieldText;
    int completions = 0;
};

class FileDialogX11Test : public test::RunningAppTest {};

} // namespace

TEST_F(FileDialogX11Test, APathTypedIntoTheImportWindowAsksTheDiskNothingAboutTheListedFiles)
{
    const QString folder = QDir::home().filePath(QStringLiteral("sauvegardes"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < filesInTheFolder; ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("piece-%1.json").arg(i, 4, 10, QLatin1Char('0'))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}\n");
    }
    const QString typed = folder + QStringLiteral("/piece-12");

    auto* settings = showPage<QWidget>(SidebarSection::settings);
    ASSERT_NE(settings, nullptr);
    DataSettingsSection* data = nullptr;
    ASSERT_TRUE(test::spinUntil([&] { return (data = settings->findChild<DataSettingsSection*>()) != nullptr; }, 10s));

    TypedIntoTheWindow seen;
    bool done = false;
    // The window runs a loop of its own until it closes: the keys go from a turn of it.
    QTimer::singleShot(0, window, [&] {
        QFileDialog* dialog = nullptr;
        QLineEdit* field = nullptr;
        const bool shown = test::spinUntil(
            [&] {
                dialog = shownFileDialog();
                field = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
                return field && dialog->isActiveWindow() && field->hasFocus();
            },
            10s);
        if (shown) {
            seen.prepared = FileDialogs::isPrepared(*dialog);
            test::spinFor(500ms);
            test::ThreadFileCalls trace;
            seen.reached =
                trace.start(::getpid(), QDir(test::TestEnvironment::root()).filePath(QStringLiteral("trace")));
            if (seen.reached) {
                seen.reached = test::xdotoolType(typed);
                // The folder's listing comes in on the window's thread in parts, after the keys.
                test::spinUntil([&] { return field->completer()->completionCount() > 0; }, 10s);
                test::spinFor(1500ms);
            }
            seen.calls = trace.stop();
            seen.fieldText = field->text();
            seen.completions = field->completer()->completionCount();
        }
        if (dialog)
            dialog->reject();
        done = true;
    });
    data->importButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return done && !shownFileDialog(); }, 60s));

    ASSERT_TRUE(seen.reached) << "the window's thread could not be watched while typing";
    EXPECT_TRUE(seen.prepared);
    EXPECT_EQ(seen.fieldText, typed);
    // "piece-12" begins 10 of the names: 1200 to 1299 less the ones past the folder's count.
    EXPECT_EQ(seen.completions, 100) << "the typed path is completed from the listed folder";
    // A call about a file of the folder that is not the path typed so far (the window checks
    // the typed text as it grows: that is one call a key about a name the user wrote).
    const QRegularExpression aListedFile(QRegularExpression::escape(folder) + QStringLiteral("/(piece-\\d{4}\\.json)"));
    int aboutTheTypedPath = 0;
    QStringList aboutListedFiles;
    for (const QString& call : seen.calls) {
        const QRegularExpressionMatch match = aListedFile.match(call);
        if (match.hasMatch())
            aboutListedFiles << call;
        else if (call.contains(folder + QStringLiteral("/piece-")))
            ++aboutTheTypedPath;
    }
    EXPECT_GT(aboutTheTypedPath, 0) << "the trace saw the window's thread check the typed text";
    EXPECT_TRUE(aboutListedFiles.isEmpty())
        << aboutListedFiles.size() << " calls, the first: " << qPrintable(aboutListedFiles.value(0));
}

} // namespace tirn
