#pragma once

// The real program as a screen reader meets it: on a display of the test's own and a session bus
// of the test's own (with a notification service on it, or none), on which the test offers the
// bus of assistive technology as the desktop's launcher does, so that the program's bridge comes
// on; a small client of libatspi, the library Orca reads with, then hears what the program says
// (`reader`) and reads what its windows hold (`shownNames`).
#include "AppProcess.h"
#include "NoteTyping.h"
#include "support/AccessibilityBus.h"
#include "support/FakeNotificationService.h"
#include "support/PrivateDisplay.h"
#include "ui_atspi/AtspiEvents.h"
#include "ui_atspi/AtspiTree.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tirn::test {

struct ProgramUnderAReader {
    PrivateDisplay display;
    AppProcess app;
    AtspiEvents reader;
    std::optional<QString> window; // the main window's X id, once on screen
    QString problem;               // why `start` failed, or the last read did

    // Starts the program on `session`'s bus; true once its main window is on screen and focused
    // and the reader listens to it.
    bool start(const FakeNotificationService& session)
    {
        if (!display.isReady()) {
            problem = display.problem();
            return false;
        }
        if (!AccessibilityBus::start() || !AccessibilityBus::offerOn(session.client())) {
            problem = AccessibilityBus::problem();
            return false;
        }
        app.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address());
        app.setEnvironmentValue(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        window = startFocused(app, display);
        if (!window) {
            problem = QStringLiteral("the main window is not on screen; ") + app.standardError();
            return false;
        }
        return reader.startFor(app.processId(), &problem);
    }

    // The names of the program's nodes of `role` on screen now that start with `start` (none,
    // with `problem` set, when its windows could not be read).
    QStringList shownNames(const QString& role, const QString& start)
    {
        problem.clear();
        QStringList names;
        for (const AtspiNode& node : readAccessibleTree({}, &problem, app.processId()))
            if (node.role == role && node.has("showing") && node.name.startsWith(start))
                names << node.name;
        return names;
    }
};

} // namespace tirn::test
