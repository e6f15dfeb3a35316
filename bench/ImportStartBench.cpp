// The import of a file of 100,000 dictations as the user starts it from the settings window of
// the running application, on the session's X server, on every core and on one: the longest
// the main thread stood still in the first second after Return chose the file in the file
// dialog (the dialog closing, the window relaid out around its progress line, the file being
// checked), how long the user waits from Return to the first line the data block shows about the
// import and to its end, and the longest stall over the whole import.
#include "backup/DataBackup.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/OneProcessor.h"
#include "support/SampleDocument.h"
#include "support/TestEnvironment.h"
#include "support/Xdotool.h"
#include "ui/common/FileWindow.h"
#include "ui/settings/DataSettingsSection.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/TirnApp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <gtest/gtest.h>

namespace tirn {

namespace {

constexpr int importedDictations = 100000;

void importFromTheSettings(bool oneProcessor)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server in this session";
    const QString path = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("import-start.json"));
    // From another store than the one the application opens.
    ASSERT_TRUE(bench::writeSampleDocument(path, importedDictations));
    if (oneProcessor) {
        ASSERT_TRUE(bench::keepToOneProcessor());
    }
    auto started = TirnApp::start();
    ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
    std::unique_ptr<TirnApp> app = std::move(*started);
    app->presentScenes();
    TirnApp::showSettings();
    ASSERT_TRUE(test::spinUntil([&] { return app->settingsWindow() && app->settingsWindow()->isVisible(); }));
    SettingsWindow* settings = app->settingsWindow();
    // The form's blocks are made one per turn once the window shows: the user reaches the data
    // block once it is there.
    DataSettingsSection* section = nullptr;
    ASSERT_TRUE(test::spinUntil([&] { return (section = settings->findChild<DataSettingsSection*>()) != nullptr; }))
        << "the settings' data block never came";
    if (auto* scroll = settings->findChild<QScrollArea*>())
        scroll->ensureWidgetVisible(section->importButton());
    // The start-up's own work done.
    test::spinFor(std::chrono::seconds(8));

    bench::EventLoopStallProbe probe;
    std::optional<double> firstSecond;
    QTimer startWatch;
    startWatch.setSingleShot(true);
    double cpuAtReturn = 0;
    double processCpuAtReturn = 0;
    double cpuFirstSecond = 0;
    double processCpuFirstSecond = 0;
    QObject::connect(&startWatch, &QTimer::timeout, [&] {
        firstSecond = probe.longestSoFar();
        cpuFirstSecond = bench::cpuMs() - cpuAtReturn;
        processCpuFirstSecond = bench::cpuMs(true) - processCpuAtReturn;
    });
    QElapsedTimer timer;
    // From Return to the first line the data block shows about the import.
    std::optional<double> firstFeedback;
    QObject::connect(section, &DataSettingsSection::feedbackChanged, section, [&] {
        if (!firstFeedback && timer.isValid())
            firstFeedback = double(timer.nsecsElapsed()) / 1e6;
    });
    // The file chosen as a person does: its path typed into the file dialog, then Return.
    bool chosen = false;
    section->importBackup();
    [&] {
        FileWindow* dialog = nullptr;
        const bool shown = test::spinUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<FileWindow*>(w); d && d->isVisible())
                    dialog = d;
            }
            return dialog && dialog->isActiveWindow();
        });
        if (!shown || !test::xdotoolType(path)) {
            if (dialog)
                dialog->reject();
            return;
        }
        test::spinFor(std::chrono::milliseconds(300));
        timer.start();
        probe.start();
        startWatch.start(1000);
        cpuAtReturn = bench::cpuMs();
        processCpuAtReturn = bench::cpuMs(true);
        chosen = test::xdotoolKey(QStringLiteral("Return"));
    }();
    ASSERT_TRUE(chosen) << "the file dialog did not take the path";
    const bool ended = test::spinUntil(
        [&] { return section->feedback() && section->feedback()->startsWith(QStringLiteral("Importé")); },
        std::chrono::minutes(5));
    const double wall = double(timer.elapsed());
    test::spinFor(std::chrono::milliseconds(3500));
    const double stall = probe.stop();
    const QString shown = section->feedback().value_or(QString());
    app.reset();
    QFile::remove(path);
    ASSERT_TRUE(ended) << shown.toStdString();
    const QString name = QStringLiteral("importStart.settings.100000") + (oneProcessor ? ".oneProcessor" : "");
    bench::note(name + QStringLiteral(".wall"), wall, QStringLiteral("ms"));
    bench::note(name + QStringLiteral(".returnToFirstFeedback"), firstFeedback.value_or(wall), QStringLiteral("ms"));
    bench::noteStall(name + QStringLiteral(".firstSecondLongestStall"), firstSecond.value_or(stall));
    bench::noteStall(name + QStringLiteral(".longestStall"), stall);
    // What the main thread itself ran in that second: a stall far above it waited for a processor.
    bench::note(name + QStringLiteral(".firstSecondMainThreadCpu"), cpuFirstSecond, QStringLiteral("ms"));
    bench::note(name + QStringLiteral(".firstSecondProcessCpu"), processCpuFirstSecond, QStringLiteral("ms"));
    EXPECT_LT(firstSecond.value_or(stall), bench::stallGoalMs);
}

} // namespace

TEST(ImportStartBench, FromTheSettingsWindow)
{
    importFromTheSettings(false);
}

TEST(ImportStartBench, FromTheSettingsWindowOnOneProcessor)
{
    importFromTheSettings(true);
}

} // namespace tirn
