#pragma once

#include "platform/KeyCombination.h"

#include <QObject>
#include <QString>

namespace tirn {

enum class KeyGrabFailure {
    taken,     // another program holds the combination
    noSuchKey, // the keyboard has no key for it
    noDisplay, // no display to grab on
};

// System-wide key combinations, by id. Main thread; the signals arrive there.
class KeyGrabber : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Grabs the combination for the id, replacing what the id held; a failure comes through
    // `grabFailed`. Key repeat while a combination is held yields no further press.
    virtual void grab(const QString& id, const KeyCombination& combination) = 0;
    virtual void ungrab(const QString& id) = 0;
    // While on, Escape presses are told through `escapePressed`; the press still reaches
    // the focused window.
    virtual void setEscapeWatched(bool on) = 0;
    // While on, presses of other keys during a held combination are told through
    // `otherKeyPressed`. Which key it was is neither told nor kept; modifier keys do not count.
    virtual void setKeyPressWatch(bool on) = 0;

Q_SIGNALS:
    void pressed(const QString& id);
    void released(const QString& id);
    void grabFailed(const QString& id, tirn::KeyGrabFailure failure);
    void escapePressed();
    void otherKeyPressed();
};

} // namespace tirn
