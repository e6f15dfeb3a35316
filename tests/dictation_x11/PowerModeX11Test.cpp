// Against the session's real X server: a window that this test makes active by writing
// _NET_ACTIVE_WINDOW, as a window manager does.
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "dictation/AppModeTriggers.h"
#include "dictation/DictationControls.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "support/Await.h"
#include "support/FakeDictationControls.h"
#include "support/OtherProgramWindows.h"
#include "support/SignalRecorder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

TEST(PowerModeX11Test, ActivatingAWindowWithARuleSwitchesTheActiveMode)
{
    // A desktop file names the window class, so the rule is keyed by its desktop-file id.
    const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    QDir().mkpath(apps);
    QFile desktop(apps + QStringLiteral("/org.example.Editeur.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    desktop.write("[Desktop Entry]\nType=Application\nName=Éditeur\nStartupWMClass=EditeurExemple\nExec=false\n");
    desktop.close();

    auto made = ModelStore::makeCloudContainer();
    ASSERT_TRUE(made.has_value());
    auto container = *made;
    auto code = std::make_shared<TranscriptionMode>(QStringLiteral("Code"));
    auto normal = std::make_shared<TranscriptionMode>(QStringLiteral("Normal"));
    container->mainContext().insert(code);
    container->mainContext().insert(normal);
    ASSERT_TRUE(container->mainContext().save().has_value());

    // The controller's selection writes the shared active mode.
    class Controller : public test::FakeDictationControls {
    public:
        void selectMode(const TranscriptionMode& mode) override
        {
            FakeDictationControls::selectMode(mode);
            SharedDefaults::setString(AppModeTriggers::modeIDString(mode.id), SharedDefaultsKey::activeModeID);
        }
    } controller;
    SharedDefaults::setString(AppModeTriggers::modeIDString(normal->id), SharedDefaultsKey::activeModeID);

    test::OtherProgramWindows windows;
    const xcb_window_t editor = windows.createWindow("editeur", "EditeurExemple");
    const xcb_window_t terminal = windows.createWindow("xterm", "XTerm");
    ASSERT_TRUE(editor && terminal) << "the window manager takes the windows in";
    // The manager has focused each new window in turn: the last one is active before the
    // triggers start watching.
    ASSERT_TRUE(windows.activate(terminal));

    X11FrontmostApplication frontmost;
    AppModeTriggers triggers(frontmost);
    triggers.table.insert(QStringLiteral("org.example.Editeur"), AppModeTriggers::modeIDString(code->id));
    triggers.onTrigger = selectModeInController(controller, container->mainContext());
    triggers.startObserving();
    test::SignalRecorder activations(static_cast<FrontmostApplication*>(&frontmost), &FrontmostApplication::activated);
    const auto lastActivated = [&] {
        return activations.calls.isEmpty()
            ? QString()
            : activations.calls.last().at(0).value<RunningApplication>().bundleIdentifier;
    };

    ASSERT_TRUE(windows.activate(editor));
    ASSERT_TRUE(test::spinUntil(
        [&] {
            return SharedDefaults::string(SharedDefaultsKey::activeModeID) == AppModeTriggers::modeIDString(code->id);
        },
        5s));
    ASSERT_TRUE(frontmost.frontmostApplication());
    EXPECT_EQ(frontmost.frontmostApplication()->bundleIdentifier, QStringLiteral("org.example.Editeur"));
    EXPECT_EQ(frontmost.frontmostApplication()->name, QStringLiteral("Éditeur"));

    // A window without a desktop file goes by its class; without a rule or default, nothing.
    ASSERT_TRUE(windows.activate(terminal));
    ASSERT_TRUE(test::spinUntil([&] { return lastActivated() == QStringLiteral("XTerm"); }, 5s))
        << lastActivated().toStdString();
    test::spinFor(100ms);
    EXPECT_EQ(controller.journal, QStringList{QStringLiteral("select:Code")});

    // Power mode off: activating the editor again changes nothing.
    SharedDefaults::setString(AppModeTriggers::modeIDString(normal->id), SharedDefaultsKey::activeModeID);
    SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.powerModeEnabled"), false);
    ASSERT_TRUE(windows.activate(editor));
    ASSERT_TRUE(test::spinUntil([&] { return lastActivated() == QStringLiteral("org.example.Editeur"); }, 5s));
    test::spinFor(100ms);
    EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::activeModeID), AppModeTriggers::modeIDString(normal->id));
    EXPECT_EQ(controller.journal, QStringList{QStringLiteral("select:Code")});
}

} // namespace tirn
