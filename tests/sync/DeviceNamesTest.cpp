// Each computer's edits carry its own name to the others.
#include "SyncFixture.h"
#include "base/DeviceModel.h"
#include "model/SyncEditable.h"

using namespace tirn;
using namespace tirn::test;

namespace {

// This process plays the computer with this host name (and no pretty name).
void becomeHost(const QString& hostName)
{
    device_model_testing::setMachineInfoPath(QDir(TestEnvironment::root()).filePath(QStringLiteral("pas-de-fichier")));
    device_model_testing::setHostName(hostName);
}

// A note the user writes on `computer`, stamped as the editing screens do, sent to the others.
std::shared_ptr<Note> writeNote(MirroredDevice& computer, const QString& title)
{
    auto note = std::make_shared<Note>(title, QString(), false);
    markEdited(*note);
    computer.context().insert(note);
    EXPECT_TRUE(computer.context().save().has_value());
    computer.sync();
    return note;
}

TEST(DeviceNames, TwoComputersShowDifferentNames)
{
    chooseSyncFolder();
    MirroredDevice a(QStringLiteral("a")), b(QStringLiteral("b"));

    becomeHost(QStringLiteral("atelier"));
    auto onA = writeNote(a, QStringLiteral("écrite sur A"));
    b.sync();

    becomeHost(QStringLiteral("salon"));
    auto received = b.context().fetchByID<Note>(onA->id);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->lastEditedDeviceName, QStringLiteral("atelier"));
    auto onB = writeNote(b, QStringLiteral("écrite sur B"));
    a.sync();

    for (MirroredDevice* computer : {&a, &b}) {
        const auto fromA = computer->context().fetchByID<Note>(onA->id);
        const auto fromB = computer->context().fetchByID<Note>(onB->id);
        ASSERT_TRUE(fromA && fromB);
        EXPECT_EQ(fromA->lastEditedDeviceName, QStringLiteral("atelier"));
        EXPECT_EQ(fromB->lastEditedDeviceName, QStringLiteral("salon"));
        // Never the machine type both computers share.
        EXPECT_NE(fromA->lastEditedDeviceName, DeviceModel::identifier());
    }
    device_model_testing::setMachineInfoPath({});
    device_model_testing::setHostName(std::nullopt);
}

} // namespace
