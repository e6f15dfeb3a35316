#pragma once

// The real program as a screen reader meets it: on a session bus of the test's own (with a
// notification service on it, or none), the test offers the bus of assistive technology as the
// desktop's launcher does, so that the program's bridge comes on; a small client of libatspi, the
// library Orca reads with, then hears what the program says (`AtspiEvents::startFor`) and reads
// what its windows hold (`readAccessibleTree`).
#include "AppProcess.h"
#include "support/AccessibilityBus.h"
#include "support/FakeNotificationService.h"
#include "ui_atspi/AtspiEvents.h"
#include "ui_atspi/AtspiTree.h"

#include <QString>
#include <QStringList>

namespace tirn::test {

// `app`, once started, is on `session`'s bus with its bridge on; false, with `problem`, when the
// bus of assistive technology cannot be offered there.
inline bool readByAScreenReader(AppProcess& app, const FakeNotificationService& session, QString& problem)
{
    if (!AccessibilityBus::start() || !AccessibilityBus::offerOn(session.client())) {
        problem = AccessibilityBus::problem();
        return false;
    }
    app.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address());
    app.setEnvironmentValue(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return true;
}

// The names of the program's nodes of `role` that are on screen and start with `start`; with
// `problem` set when the windows could not be read.
inline QStringList shownNames(const AppProcess& app, const QString& role, const QString& start, QString& problem)
{
    QStringList names;
    for (const AtspiNode& node : readAccessibleTree({}, &problem, app.processId()))
        if (node.role == role && node.has("showing") && node.name.startsWith(start))
            names << node.name;
    return names;
}

} // namespace tirn::test
