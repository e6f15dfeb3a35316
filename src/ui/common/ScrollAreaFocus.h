#pragma once

#include <QObject>

namespace tirn {

// The application-wide rule for the areas that scroll a page, a sheet or a pane: they are no
// stop of the Tab key. Qt makes each one a stop of its own, which a screen reader can only call
// an unnamed "filler", and which comes before the page's first control; the wheel and the
// scroll bar still scroll them, and Tab brings each control it reaches into view. The lists and
// text fields that scroll (item views, editors) keep their focus. Installed once on the
// application, it holds for every screen.
class ScrollAreaFocus : public QObject {
    Q_OBJECT
public:
    // Installs the rule on the running application; a second call does nothing.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ScrollAreaFocus(QObject* parent);
};

} // namespace tirn
