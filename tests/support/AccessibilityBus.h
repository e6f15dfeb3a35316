#pragma once

#include <QDBusConnection>
#include <QString>

namespace tirn::test {

// The bus of assistive technology, of the test process's own: a D-Bus daemon with the
// accessibility configuration (its registry starts on the first request), so that what the
// program under test tells screen readers can be read without the desktop's bus, and no other
// test's program is seen there. The process offers it on the session bus as the desktop's
// launcher does ("org.a11y.Bus"), which is how Qt's bridge finds it, and turns the bridge on.
class AccessibilityBus {
public:
    // Starts the daemon; before the application object, whose bridge is turned on at its
    // creation. False, with the reason in `problem`, when the daemon did not come up.
    static bool start();
    // Takes the launcher's name on the session bus; once the application object exists.
    static bool offer();
    // The same on another session bus (one of the test's own, that a program it starts is given),
    // through `bus`, which stays connected as long as the launcher is wanted.
    static bool offerOn(QDBusConnection bus);
    static QString problem();
    // Where a screen reader connects (for AT_SPI_BUS_ADDRESS); empty before `start`.
    static QString address();
};

} // namespace tirn::test
