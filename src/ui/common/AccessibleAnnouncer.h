#pragma once

#include <QWidget>

namespace tirn {

// Says a short text to screen readers without moving the keyboard focus, as a desktop
// notification is said: an invisible notification of its window's, which each announcement
// renames and tells shown again (what Orca and other readers speak, whichever window is in
// front). Each text is said once, when announced: the widget stays hidden, so showing its
// window again says nothing. It takes no room, no click and no focus. Main thread.
class AccessibleAnnouncer : public QWidget {
    Q_OBJECT
public:
    explicit AccessibleAnnouncer(QWidget* parent = nullptr);

    // The announcer of `widget`'s window, made the first time one is asked of it, for what any
    // control of that window has to say.
    static AccessibleAnnouncer* of(QWidget* widget);

    // Said now, even when it is the text said last.
    void announce(const QString& text);
    QString lastAnnouncement() const { return accessibleName(); }

Q_SIGNALS:
    void announced(const QString& text);
};

} // namespace tirn
