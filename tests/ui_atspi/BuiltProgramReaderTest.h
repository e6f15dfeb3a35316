#pragma once

// The built program on the session's X server, heard as a screen reader hears it: started with
// the test's folders, a keyring of the test's own (`PrivateSecretService`) and the test's
// accessibility bus, while a reader at work (the probe's `read` mode) records every event it
// sends and reads each event's source. What the test does, it does as a user of a reader does:
// real keys, or the focus moved or an action run through the bus.
#include "../app/AppProcess.h"
#include "AtspiEvents.h"
#include "AtspiTree.h"
#include "support/PrivateSecretService.h"
#include "support/Xdotool.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace tirn::test {

class BuiltProgramReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        ASSERT_TRUE(secrets.isReady()) << "gnome-keyring on a private bus";
        // The program finds the accessibility bus on its session bus, the keyring's.
        const QString session = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(AccessibilityBus::offerOn(
            QDBusConnection::connectToBus(session, QStringLiteral("tirn-test-reader-session-") + session)))
            << qPrintable(AccessibilityBus::problem());
        beforeLaunch();
        program = std::make_unique<AppProcess>();
        program->start();
        ASSERT_GT(program->processId(), 0);
        QString problem;
        ASSERT_TRUE(events.startReading(program->processId(), &problem)) << qPrintable(problem);
        ASSERT_TRUE(spinUntil([&] { return activeFrame(); }, 30s))
            << "the main window never became active: " << qPrintable(program->standardError());
    }

    void TearDown() override { program.reset(); }

    // What the test sets up before the program starts.
    virtual void beforeLaunch() {}

    // Whether one of the program's windows is on screen and active.
    bool activeFrame()
    {
        for (const AtspiNode& node : tree())
            if (node.depth == 0 && node.has("active") && node.has("showing"))
                return true;
        return false;
    }

    std::vector<AtspiNode> tree()
    {
        QString problem;
        return readAccessibleTree({}, &problem, program->processId());
    }

    // Runs the probe's `do` on the first showing node of that role and name: "focus", or an
    // action's name.
    bool act(const QString& role, const QString& name, const QString& action)
    {
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), AccessibilityBus::address());
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(TIRN_ATSPI_PROBE),
                    {QStringLiteral("do"), QString::number(program->processId()), role, name, action});
        if (!probe.waitForStarted())
            return false;
        spinUntil([&] { return probe.state() == QProcess::NotRunning; }, std::chrono::seconds(30));
        lastAct = QString::fromUtf8(probe.readAllStandardOutput() + probe.readAllStandardError()).trimmed();
        return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }

    // Gives the keyboard to the node of one of `roles` named (or labelled) `name`, once it is on
    // screen, and
    // waits until the program says so; true at once when it has the keyboard already.
    bool focusOn(const QStringList& roles, const QString& name)
    {
        using namespace std::chrono_literals;
        const auto focusedNow = [&] {
            for (const AtspiNode& node : tree())
                if ((node.name == name || node.labels.contains(name)) && roles.contains(node.role)
                    && node.has("focused"))
                    return true;
            return false;
        };
        if (focusedNow())
            return true;
        const qsizetype from = qsizetype(events.events().size());
        const bool done = spinUntil(
            [&] {
                for (const QString& role : roles)
                    if (act(role, name, QStringLiteral("focus")))
                        return true;
                spinFor(200ms);
                return false;
            },
            20s);
        return done && spinUntil([&] { return focusedSince(from, name) >= 0 || focusedNow(); }, 5s);
    }

    // The node of that role named, or labelled, `name` that shows, in `nodes`; null when none.
    static const AtspiNode* shownNode(const std::vector<AtspiNode>& nodes, const QString& role, const QString& name)
    {
        for (const AtspiNode& node : nodes)
            if (node.role == role && node.has("showing") && (node.name == name || node.labels.contains(name)))
                return &node;
        return nullptr;
    }

    // The node of the active window that has the keyboard, as the program says now: one that
    // is no row, else a row (a list's current item says it is focused whether its list has the
    // keyboard or not); empty when none.
    AtspiNode focusedNode()
    {
        bool inActiveWindow = false;
        std::vector<AtspiNode> focused;
        for (const AtspiNode& node : tree()) {
            if (node.depth == 0)
                inActiveWindow = node.has("active");
            else if (inActiveWindow && node.has("focused"))
                focused.push_back(node);
        }
        for (const AtspiNode& node : focused)
            if (node.role != QLatin1String("list item") && node.role != QLatin1String("table cell")
                && node.role != QLatin1String("tree item"))
                return node;
        return focused.empty() ? AtspiNode{} : focused.front();
    }

    // How many times the notification `name` was said from event `from` on.
    int saidSince(qsizetype from, const QString& name) const
    {
        int said = 0;
        for (qsizetype i = from; i < qsizetype(events.events().size()); ++i) {
            const AtspiEvent& e = events.events()[size_t(i)];
            said += e.type == QLatin1String("object:state-changed:showing") && e.detail1 == 1
                && e.role == QLatin1String("notification") && e.name == name;
        }
        return said;
    }

    // Waits until the notification `name` was said from `from` on, then a little more, and
    // says how many times it was.
    int waitUntilSaid(qsizetype from, const QString& name)
    {
        using namespace std::chrono_literals;
        spinUntil([&] { return saidSince(from, name) > 0; }, 10s);
        spinFor(700ms);
        return saidSince(from, name);
    }

    qsizetype now() const { return qsizetype(events.events().size()); }

    // The first focus event from `from` on for a node named `name`, or -1.
    qsizetype focusedSince(qsizetype from, const QString& name) const
    {
        for (qsizetype i = from; i < qsizetype(events.events().size()); ++i) {
            const AtspiEvent& e = events.events()[size_t(i)];
            if (e.type == QLatin1String("object:state-changed:focused") && e.detail1 == 1 && e.name == name)
                return i;
        }
        return -1;
    }

    // What the probe said of the last `act`.
    QString lastAct;
    PrivateSecretService secrets;
    std::unique_ptr<AppProcess> program;
    AtspiEvents events;
};

} // namespace tirn::test
