#pragma once

#include <QLabel>
#include <QPointer>

namespace tirn {

class AccessibleAnnouncer;
class UserWritesAlert;

// The line below every page of the main window (the note's editor among them) that says, for as
// long as it lasts, that the disk refuses the journal of what the user types: which folder, why,
// and that Tirn tries again. Follows `UserWritesAlert`; hidden while every journal is written.
// Screen readers are told each refusal once, as it begins or, when no window showed it then, as
// this line first comes on screen. It sits below the page, so that nothing under the pointer
// moves when it appears. Main thread.
class UserWritesNotice : public QLabel {
    Q_OBJECT
public:
    // Without an alert (a store with no journal), it never shows.
    explicit UserWritesNotice(UserWritesAlert* alert, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    // What screen readers were not told yet is said now, if the line is on screen.
    void announceWhatIsNew();

    QPointer<UserWritesAlert> m_alert;
    AccessibleAnnouncer* m_announcer = nullptr;
};

} // namespace tirn
