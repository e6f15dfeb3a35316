#pragma once

#include "platform/KeyCombination.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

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
    // Whether one of our combinations holds the whole keyboard now: from its press until its
    // key is let go, the server sends every key event to us, so a keystroke posted meanwhile
    // reaches no other window. Any thread.
    virtual bool holdsKeyboard() const { return false; }
    // Key presses that reached us while one of our combinations held the keyboard and that
    // belong to none of our combinations, counted since the start: keystrokes meant for
    // another window. Any thread.
    virtual quint64 keysTakenWhileHolding() const { return 0; }
    // How long the last press of the id lasted, by the key events' own times: what the user
    // did, however late the program reads it. None when not known. Any thread.
    virtual std::optional<double> heldSeconds(const QString& id) const
    {
        Q_UNUSED(id);
        return std::nullopt;
    }
    // True once every key event the server had sent us when asked has been read (so the two
    // answers above are up to date); false when that took longer than the limit.
    virtual QCoro::Task<bool> readPendingKeys(std::chrono::milliseconds limit);

Q_SIGNALS:
    void pressed(const QString& id);
    void released(const QString& id);
    void grabFailed(const QString& id, tirn::KeyGrabFailure failure);
    void escapePressed();
    void otherKeyPressed();
};

} // namespace tirn
