// The name this computer goes by: the one its owner gave it, not its machine type.
#include "base/DeviceModel.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;

namespace {

// Replaces both sources of the computer's name, the machine-info file and the host name, for the
// length of one test. The destructor takes the replacements away even when a test returns early.
struct NameSources {
    NameSources() : path(QDir(TestEnvironment::root()).filePath(QStringLiteral("machine-info"))) {}
    ~NameSources()
    {
        device_model_testing::setMachineInfoPath({});
        device_model_testing::setHostName(std::nullopt);
    }
    // `content` in the machine-info file, or no file at all.
    void use(const std::optional<QByteArray>& content, const QString& hostName)
    {
        // Removed first, so that a case without content finds no file instead of the previous
        // case's.
        QFile::remove(path);
        if (content) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // The file is closed at the end of this block, so its content is complete before any
            // name is looked up.
            file.write(*content);
        }
        device_model_testing::setMachineInfoPath(path);
        device_model_testing::setHostName(hostName);
    }
    QString path;
};

TEST(DeviceModel, AComputerIsNamedByItsPrettyHostNameElseItsHostName)
{
    NameSources sources;
    const struct {
        std::optional<QByteArray> machineInfo;
        const char* hostName;
        const char* expected;
    } cases[] = {
        {QByteArray("PRETTY_HOSTNAME=\"Poste de Léa\"\n"), "vm-lea", "Poste de Léa"},
        {QByteArray("ICON_NAME=computer-laptop\nPRETTY_HOSTNAME='Atelier 2'\nCHASSIS=laptop\n"), "vm", "Atelier 2"},
        {QByteArray("PRETTY_HOSTNAME=Bureau"), "vm", "Bureau"},
        {QByteArray("PRETTY_HOSTNAME=\"Le \\\"grand\\\" PC\"\n"), "vm", "Le \"grand\" PC"},
        {QByteArray("CHASSIS=desktop\n"), "salon", "salon"},
        {QByteArray("PRETTY_HOSTNAME=\"\"\n"), "salon", "salon"},
        {QByteArray("# PRETTY_HOSTNAME=Ancien\n"), "salon", "salon"},
        {std::nullopt, "cuisine", "cuisine"},
    };
    for (const auto& c : cases) {
        sources.use(c.machineInfo, QString::fromUtf8(c.hostName));
        EXPECT_EQ(DeviceModel::computerName(), QString::fromUtf8(c.expected)) << c.expected;
        EXPECT_EQ(DeviceModel::marketingName(), QString::fromUtf8(c.expected)) << c.expected;
    }
}

TEST(DeviceModel, WithoutANameTheMachineTypeStandsInAndAModelOfTheTableKeepsItsName)
{
    NameSources sources;
    // Neither source holds a name here: computerName stays empty, and only marketingName falls
    // back on the machine type.
    sources.use(std::nullopt, QString());
    EXPECT_EQ(DeviceModel::computerName(), QString());
    EXPECT_EQ(DeviceModel::marketingName(), DeviceModel::identifier());
    EXPECT_FALSE(DeviceModel::marketingName().isEmpty());

    sources.use(QByteArray("PRETTY_HOSTNAME=Atelier\n"), QStringLiteral("vm"));
    // A model found in the table wins over the pretty host name, which in turn wins over "vm" once
    // the variable is gone.
    qputenv("SIMULATOR_MODEL_IDENTIFIER", "iPhone17,5");
    EXPECT_EQ(DeviceModel::marketingName(), QStringLiteral("iPhone 16e"));
    qunsetenv("SIMULATOR_MODEL_IDENTIFIER");
    EXPECT_EQ(DeviceModel::marketingName(), QStringLiteral("Atelier"));
}

} // namespace
