#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/UnifiedTranscriptionService.h"
#include "support/Await.h"
#include "ui/models/MacModelsView.h"
#include "ui/models/SharedModelsPageBackend.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include <gtest/gtest.h>

using namespace tirn;
using namespace std::chrono_literals;

namespace {

using Model = ModelsPageBackend::PackageModel;

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// The page's file tests and deletions on the real engines and their real folders.
TEST(SharedModelsPageBackend, ModelsOnDiskShowAsInstalledAndADeletionRemovesOnlyThatModel)
{
    NemotronTranscriptionService& latin = NemotronTranscriptionService::sharedLatin();
    NemotronTranscriptionService& multilingual = NemotronTranscriptionService::sharedMultilingual();
    touch(latin.modelFolder(560) + QStringLiteral("/metadata.json"));
    touch(multilingual.modelFolder(1120) + QStringLiteral("/metadata.json"));
    touch(UnifiedTranscriptionService::shared().modelFolder() + QStringLiteral("/encoder.int8.onnx"));

    SharedModelsPageBackend backend;
    EXPECT_TRUE(backend.isInstalledOnDisk(Model::nemotronLatin));
    EXPECT_TRUE(backend.isWindowInstalled(Model::nemotronLatin, 560));
    EXPECT_FALSE(backend.isWindowInstalled(Model::nemotronLatin, 1120));
    EXPECT_TRUE(backend.isInstalledOnDisk(Model::parakeetUnified));
    EXPECT_EQ(backend.modelState(Model::nemotronLatin), EngineModelState::notLoaded());
    EXPECT_EQ(backend.displayName(Model::nemotronMultilingual), QStringLiteral("Nemotron multilingue"));

    MacModelsView view;
    view.show();
    test::spinFor(30ms);
    QWidget* row = view.findChild<QWidget*>(QStringLiteral("package:nemotronLatin"));
    ASSERT_NE(row, nullptr);
    QStringList items;
    for (const QMenu* menu : row->findChildren<QMenu*>())
        for (const QAction* action : menu->actions())
            items << action->text();
    EXPECT_TRUE(items.contains(QStringLiteral("✓ 560 ms — latence minimale"))) << items.join(" | ").toStdString();

    backend.deleteModel(Model::nemotronLatin);
    EXPECT_TRUE(QFileInfo::exists(latin.modelFolder(560))) << "the deletion runs in a task of its own";
    ASSERT_TRUE(test::spinUntil([&] { return !QFileInfo::exists(latin.modelFolder(560)); }));
    EXPECT_FALSE(backend.isInstalledOnDisk(Model::nemotronLatin));
    EXPECT_TRUE(backend.isInstalledOnDisk(Model::nemotronMultilingual)) << "the other variant stays";
    EXPECT_TRUE(backend.isInstalledOnDisk(Model::parakeetUnified));

    backend.deleteModel(Model::parakeetUnified);
    ASSERT_TRUE(test::spinUntil([&] { return !backend.isInstalledOnDisk(Model::parakeetUnified); }));
    EXPECT_TRUE(backend.isInstalledOnDisk(Model::nemotronMultilingual));
}

} // namespace
