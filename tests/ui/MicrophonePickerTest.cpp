// The settings' microphone picker over the session's own PulseAudio server: the list is asked off
// the window's thread, the picker takes a choice once it is known, with the saved one selected,
// and a list that changes while the user holds the picker open waits for it to close.
#include "base/SettingsSuite.h"
#include "platform/AudioInput.h"
#include "support/Await.h"
#include "support/RunProgram.h"
#include "ui/settings/GeneralSection.h"

#include <QAbstractItemView>
#include <QComboBox>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

QString runPulseControl(const QStringList& args)
{
    return QString::fromUtf8(test::runProgram(QStringLiteral("pactl"), args)).trimmed();
}

// The session's virtual microphone (scripts/test-session.sh).
const QString sessionMicrophone = QStringLiteral("tirn_mic");

QStringList pickerIdentifiers(const QComboBox& picker)
{
    QStringList ids;
    for (int row = 0; row < picker.count(); ++row)
        ids << picker.itemData(row).toString();
    return ids;
}

QStringList listedIdentifiers()
{
    QStringList ids{QString()};
    for (const auto& [id, name] : AudioInput::inputDevices())
        ids << id;
    return ids;
}

} // namespace

class MicrophonePickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            GTEST_SKIP() << "no PulseAudio server in this session";
    }

    void TearDown() override
    {
        if (!m_module.isEmpty())
            runPulseControl({QStringLiteral("unload-module"), m_module});
        SettingsSuite::standard().setString(QLatin1String(GeneralSection::inputDeviceKey), std::nullopt);
    }

    // A new input (a silent source loaded for the test); its identifier.
    QString plugInput()
    {
        m_module = runPulseControl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                    QStringLiteral("source_name=tirn_plugged")});
        return QStringLiteral("tirn_plugged");
    }

private:
    QString m_module;
};

// Whatever is saved, the picker takes no choice until the list is known, then shows every input
// the system has with the saved one selected (none for one that is not plugged in), and the
// showing writes nothing.
TEST_F(MicrophonePickerTest, FillsOnceTheListIsKnownWithTheSavedChoice)
{
    const SettingsSuite standard = SettingsSuite::standard();
    const QLatin1String key(GeneralSection::inputDeviceKey);
    struct Case {
        std::optional<QString> saved;
        int selected; // -1: the saved microphone's row; -2: no row
    };
    for (const Case& c : {Case{std::nullopt, 0}, Case{sessionMicrophone, -1}, Case{QStringLiteral("unplugged"), -2}}) {
        const QString label = c.saved.value_or(QStringLiteral("(nothing saved)"));
        standard.setString(key, c.saved);
        GeneralSection general;
        QComboBox& picker = *general.microphonePicker();
        general.refresh();
        // Asked, not known yet: the window went on at once.
        EXPECT_EQ(picker.count(), 1) << label.toStdString();
        EXPECT_FALSE(picker.isEnabled()) << label.toStdString();
        ASSERT_TRUE(test::spinUntil([&] { return picker.isEnabled(); }, 10s)) << label.toStdString();
        EXPECT_EQ(pickerIdentifiers(picker), listedIdentifiers()) << label.toStdString();
        EXPECT_TRUE(pickerIdentifiers(picker).contains(sessionMicrophone));
        if (c.selected == -1)
            EXPECT_EQ(picker.currentData().toString(), sessionMicrophone);
        else if (c.selected == -2)
            EXPECT_EQ(picker.currentIndex(), -1) << label.toStdString();
        else
            EXPECT_EQ(picker.currentIndex(), c.selected) << label.toStdString();
        EXPECT_EQ(standard.string(key), c.saved) << label.toStdString();
    }
}

// A microphone plugged in while the picker is open: its rows and choice stay as they are under
// the pointer, and the new list comes once the picker closes, the saved choice still selected.
TEST_F(MicrophonePickerTest, AListThatChangesWhileThePickerIsOpenWaitsForItToClose)
{
    SettingsSuite::standard().setString(QLatin1String(GeneralSection::inputDeviceKey), sessionMicrophone);
    GeneralSection general;
    QComboBox& picker = *general.microphonePicker();
    general.show();
    general.refresh();
    ASSERT_TRUE(test::spinUntil([&] { return picker.isEnabled(); }, 10s));
    const QStringList before = pickerIdentifiers(picker);
    const QString chosen = picker.currentText();
    ASSERT_EQ(picker.currentData().toString(), sessionMicrophone);

    picker.showPopup();
    ASSERT_TRUE(test::spinUntil([&] { return picker.view()->isVisible(); }, 5s));
    const QString plugged = plugInput();
    ASSERT_TRUE(test::spinUntil([&] { return listedIdentifiers().contains(plugged); }, 10s))
        << listedIdentifiers().join(' ').toStdString() << " / "
        << runPulseControl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}).toStdString();
    // The form is shown again (its window came back) while the popup is open.
    general.refresh();
    test::spinFor(500ms);
    EXPECT_TRUE(picker.view()->isVisible());
    EXPECT_EQ(pickerIdentifiers(picker), before);
    EXPECT_EQ(picker.currentText(), chosen);

    picker.hidePopup();
    ASSERT_TRUE(test::spinUntil([&] { return pickerIdentifiers(picker).contains(plugged); }, 5s));
    EXPECT_EQ(pickerIdentifiers(picker), listedIdentifiers());
    EXPECT_EQ(picker.currentData().toString(), sessionMicrophone);
    EXPECT_EQ(picker.currentText(), chosen);
}

} // namespace tirn
