#pragma once

#include <QObject>

class QDialog;
class QWidget;

namespace tirn {

// The application-wide rule for sheets: a dialog over a window of the application (the power
// mode's editor, an assistant, a result) is never larger than that window, at its opening and
// whenever the window is made smaller, so that it never hangs past the window's edge; what it
// holds scrolls inside it. Its own least and largest sizes hold where the window leaves room.
// Message boxes size themselves to their text and are left alone. Installed once on the
// application, it holds for every sheet, those opened later included.
class SheetBounds : public QObject {
    Q_OBJECT
public:
    // Installs the rule on the running application; a second call does nothing.
    static void install();
    // Fits `sheet` within the window under it (its parent's), when it has one.
    static void fit(QDialog* sheet);
    // Puts `sheet` over the middle of the window under it.
    static void centre(QDialog* sheet);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SheetBounds(QObject* parent);
    // Puts `sheet` back over the middle of the window under it when its frame leaves that
    // window's.
    static void keepOver(QDialog* sheet);
};

} // namespace tirn
