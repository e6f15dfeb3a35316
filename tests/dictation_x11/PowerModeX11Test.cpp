// Against the session's real X server: a window that this test makes active by writing
// _NET_ACTIVE_WINDOW, as a window manager does.
#include "core/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "dictation/DictationControls.h"
#include "dictation/MacAppModeTriggers.h"
#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/ModelStore.h"
#include "model/TranscriptionMode.h"
#include "platform/X11FrontmostApplication.h"
#include "support/Await.h"
#include "support/FakeDictationControls.h"
#include "support/SignalRecorder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Plays the window manager and another program's windows on a connection of its own.
class FakeWindowManager {
public:
    FakeWindowManager()
    {
        m_c = xcb_connect(nullptr, nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_active = atom("_NET_ACTIVE_WINDOW");
    }
    ~FakeWindowManager()
    {
        xcb_delete_property(m_c, m_root, m_active);
        xcb_flush(m_c);
        xcb_disconnect(m_c);
    }

    xcb_window_t createWindow(const QByteArray& instance, const QByteArray& windowClass)
    {
        const xcb_window_t w = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const QByteArray wmClass = instance + '\0' + windowClass + '\0';
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(wmClass.size()),
                            wmClass.constData());
        xcb_map_window(m_c, w);
        xcb_flush(m_c);
        return w;
    }

    void activate(xcb_window_t w)
    {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, m_active, XCB_ATOM_WINDOW, 32, 1, &w);
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); // a round trip
    }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* r = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_active = XCB_ATOM_NONE;
};

} // namespace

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
            SharedDefaults::setString(MacAppModeTriggers::modeIDString(mode.id), SharedDefaultsKey::activeModeID);
        }
    } controller;
    SharedDefaults::setString(MacAppModeTriggers::modeIDString(normal->id), SharedDefaultsKey::activeModeID);

    FakeWindowManager wm;
    const xcb_window_t editor = wm.createWindow("editeur", "EditeurExemple");
    const xcb_window_t terminal = wm.createWindow("xterm", "XTerm");

    X11FrontmostApplication frontmost;
    MacAppModeTriggers triggers(frontmost);
    triggers.table.insert(QStringLiteral("org.example.Editeur"), MacAppModeTriggers::modeIDString(code->id));
    triggers.onTrigger = selectModeInController(controller, container->mainContext());
    triggers.startObserving();
    test::SignalRecorder activations(static_cast<FrontmostApplication*>(&frontmost), &FrontmostApplication::activated);

    wm.activate(editor);
    ASSERT_TRUE(test::spinUntil(
        [&] { return SharedDefaults::string(SharedDefaultsKey::activeModeID) == MacAppModeTriggers::modeIDString(code->id); },
        5s));
    ASSERT_TRUE(frontmost.frontmostApplication());
    EXPECT_EQ(frontmost.frontmostApplication()->bundleIdentifier, QStringLiteral("org.example.Editeur"));
    EXPECT_EQ(frontmost.frontmostApplication()->name, QStringLiteral("Éditeur"));

    // A window without a desktop file goes by its class; without a rule or default, nothing.
    wm.activate(terminal);
    ASSERT_TRUE(test::spinUntil([&] { return activations.count() == 2; }, 5s));
    EXPECT_EQ(activations.calls.last().at(0).value<RunningApplication>().bundleIdentifier, QStringLiteral("XTerm"));
    test::spinFor(100ms);
    EXPECT_EQ(controller.journal, QStringList{QStringLiteral("select:Code")});

    // Power mode off: activating the editor again changes nothing.
    SharedDefaults::setString(MacAppModeTriggers::modeIDString(normal->id), SharedDefaultsKey::activeModeID);
    SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.powerModeEnabled"), false);
    wm.activate(editor);
    ASSERT_TRUE(test::spinUntil([&] { return activations.count() == 3; }, 5s));
    test::spinFor(100ms);
    EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::activeModeID), MacAppModeTriggers::modeIDString(normal->id));
    EXPECT_EQ(controller.journal, QStringList{QStringLiteral("select:Code")});
}

} // namespace tirn
