/*
 * Keeps a table of grabs by id and turns direct calls into the signals a real grabber would send.
 * A grab either lands in the table or fails because its combination was marked as taken
 * beforehand. The two watch switches decide whether Escape and other keys are reported at all.
 */
#pragma once

#include "platform/KeyGrabber.h"

#include <QHash>
#include <QSet>

namespace tirn {

// Tests and sessions without a display: records what is grabbed and plays key events.
class NullKeyGrabber : public KeyGrabber {
    Q_OBJECT
public:
    using KeyGrabber::KeyGrabber;

    void grab(const QString& id, const KeyCombination& combination) override
    {
        if (m_taken.contains(combination.toString())) {
            // A failed grab also drops what the id held before, so the id ends up with no
            // combination rather than its old one.
            m_grabs.remove(id);
            Q_EMIT grabFailed(id, KeyGrabFailure::taken);
            return;
        }
        // Grabbing again under the same id replaces its combination.
        m_grabs.insert(id, combination);
    }
    void ungrab(const QString& id) override { m_grabs.remove(id); }
    void setEscapeWatched(bool on) override { m_escapeWatched = on; }
    void setKeyPressWatch(bool on) override { m_keyPressWatch = on; }
    bool holdsKeyboard() const override { return holding; }
    quint64 keysTakenWhileHolding() const override { return takenKeys; }

    // What a held combination would do: keep every key to itself.
    bool holding = false;
    quint64 takenKeys = 0;

    // Combinations that another program holds.
    void takeByOtherProgram(const KeyCombination& combination) { m_taken.insert(combination.toString()); }
    const QHash<QString, KeyCombination>& grabs() const { return m_grabs; }
    bool escapeWatched() const { return m_escapeWatched; }
    bool keyPressWatch() const { return m_keyPressWatch; }

    // Emitted for any id, even one that is not in `m_grabs`.
    void press(const QString& id) { Q_EMIT pressed(id); }
    void release(const QString& id) { Q_EMIT released(id); }
    void pressEscape()
    {
        if (m_escapeWatched)
            Q_EMIT escapePressed();
    }
    void pressOtherKey()
    {
        if (m_keyPressWatch)
            Q_EMIT otherKeyPressed();
    }

private:
    QHash<QString, KeyCombination> m_grabs;
    // Combinations in their `toString` form, checked only when `grab` runs: marking one as taken
    // leaves an existing grab in place.
    QSet<QString> m_taken;
    bool m_escapeWatched = false;
    bool m_keyPressWatch = false;
};

} // namespace tirn
