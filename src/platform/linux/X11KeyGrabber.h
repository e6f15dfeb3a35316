#pragma once

#include "platform/KeyGrabber.h"

#include <QByteArray>

#include <memory>

namespace tirn {

class X11EventThread;
class X11KeyGrabWorker;

// Passive key grabs on the root window (every Caps Lock and Num Lock variant), read on a
// display connection of its own thread. Detectable auto-repeat is asked for, so a held key
// gives one press and one release. Escape is grabbed synchronously and replayed to the
// focused window, so watching it takes nothing away from other programs.
class X11KeyGrabber : public KeyGrabber {
    Q_OBJECT
public:
    // An empty name means $DISPLAY, and the keys the launch grabbed there (`X11EarlyKeyGrab`)
    // are this grabber's from the start.
    explicit X11KeyGrabber(QByteArray displayName = {}, QObject* parent = nullptr);
    ~X11KeyGrabber() override;

    void grab(const QString& id, const KeyCombination& combination) override;
    void ungrab(const QString& id) override;
    void setEscapeWatched(bool on) override;
    void setKeyPressWatch(bool on) override;
    bool holdsKeyboard() const override;
    quint64 keysTakenWhileHolding() const override;
    std::optional<double> heldSeconds(const QString& id) const override;
    QCoro::Task<bool> readPendingKeys(std::chrono::milliseconds limit) override;

private:
    X11KeyGrabWorker* worker() const;

    quint64 m_catchUpToken = 0;

    std::unique_ptr<X11EventThread> m_thread;
};

} // namespace tirn
