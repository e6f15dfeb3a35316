#pragma once

#include "platform/UserInputMonitor.h"

#include <QByteArray>
#include <QList>

struct _XDisplay;
class QSocketNotifier;

namespace tirn {

// Presses anywhere on the X11 display, from the raw events of XInput 2 on the root window:
// key presses (with whether they came from an XTEST device) and button presses other than
// the wheel. A display connection of its own, read only when the server has written to it.
class X11InputMonitor : public UserInputMonitor {
    Q_OBJECT
public:
    // An empty name means $DISPLAY.
    explicit X11InputMonitor(QByteArray displayName = {}, QObject* parent = nullptr);
    ~X11InputMonitor() override;

    bool isWatching() const override { return m_notifier != nullptr; }

private:
    void readEvents();

    _XDisplay* m_display = nullptr;
    int m_opcode = 0;
    QList<int> m_xtestDevices;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace tirn
