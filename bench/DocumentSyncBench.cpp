// A document sync pass over a large history when nothing changed anywhere: what most passes
// (one at each activation of the application) cost.
#include "backup/DocumentSync.h"
#include "base/SettingsSuite.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/SampleDictations.h"
#include "support/TestEnvironment.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tirn {

namespace {

constexpr int docSyncDictations = 100000;

} // namespace

TEST(DocumentSyncBench, APassThatChangesNothingOverHundredThousandDictations)
{
    WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
    const QString root = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
    QDir().mkpath(root);
    SettingsSuite::standard().setString(SyncFolder::rootKey, root);
    std::shared_ptr<ModelContainer> container = bench::freshLegacyContainer();
    ASSERT_TRUE(container);
    ASSERT_TRUE(bench::insertSampleDictations(container->mainContext(), docSyncDictations));

    SyncFolderDocuments controller;
    controller.setContext(&container->mainContext());
    auto pass = std::make_unique<DocumentSync>(controller, nullptr, DocumentSync::Hooks{});
    pass->install();
    test::await(controller.syncNow());
    const QString file = QDir(root).filePath(QStringLiteral("Documents/") + SyncFolderDocuments::dataFileName);
    ASSERT_TRUE(QFileInfo::exists(file));
    const QDateTime written = QFileInfo(file).lastModified();

    // The longest the main thread stood still during the passes of each kind.
    double longestStall = 0;
    double* stallOfThisKind = nullptr;
    double warmStall = 0;
    double coldStall = 0;
    bench::EventLoopStallProbe probe;
    auto onePass = [&] {
        probe.start();
        test::await(controller.syncNow());
        *stallOfThisKind = std::max(*stallOfThisKind, probe.stop());
        longestStall = std::max(longestStall, *stallOfThisKind);
    };
    // In a run that has read or written the file before, at a later activation of the
    // application: seconds later at least, once the file written has stood still.
    test::spinFor(std::chrono::seconds(4));
    stallOfThisKind = &warmStall;
    const bench::Samples warm = bench::measure(bench::runCount(3), onePass);
    // The first pass after a launch: the file is new to this run, so it is decoded, and the
    // store is exported once. It runs off the main thread; its time is reported, not bounded
    // here, its stalls are.
    stallOfThisKind = &coldStall;
    const bench::Samples cold = bench::measure(
        bench::runCount(3), onePass,
        [&] {
            pass = std::make_unique<DocumentSync>(controller, nullptr, DocumentSync::Hooks{});
            pass->install();
        },
        0);
    EXPECT_EQ(QFileInfo(file).lastModified(), written);
    bench::report(QStringLiteral("docsync.100000.unchangedPass"), warm);
    bench::report(QStringLiteral("docsync.100000.unchangedFirstPass"), cold);
    bench::note(QStringLiteral("docsync.100000.fileMiB"), double(QFileInfo(file).size()) / (1024.0 * 1024.0),
                QStringLiteral("MiB"));
    bench::noteStall(QStringLiteral("docsync.100000.unchangedPassStall"), warmStall);
    bench::noteStall(QStringLiteral("docsync.100000.unchangedFirstPassStall"), coldStall);
    bench::noteStall(QStringLiteral("docsync.100000.longestMainThreadStall"), longestStall);
    EXPECT_LT(warm.median(), 3000.0);
    EXPECT_LT(longestStall, bench::stallGoalMs);
}

} // namespace tirn
