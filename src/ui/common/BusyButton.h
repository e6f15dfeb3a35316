#pragma once

#include <QPushButton>

namespace tirn {

// A push button that is disabled while the work it started runs, and keeps the keyboard
// meanwhile: Qt gives the focus of a button it disables to the next control of the window (an
// unrelated check box), where a screen reader follows it and where the user's next key goes;
// here the focus stays where the user acted, and the button answers again once it is enabled.
// Tab still leaves it. Main thread.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    BusyButton(const QString& text, QWidget* parent);

    void setBusy(bool busy);

protected:
    bool focusNextPrevChild(bool next) override;

private:
    // While the button disables itself: Qt asks it where its focus goes.
    bool m_holdingFocus = false;
    // Whether it had the keyboard when its work began: a window that came back to the front
    // meanwhile could not give it to a disabled button.
    bool m_hadFocus = false;
};

} // namespace tirn
