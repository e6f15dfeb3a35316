#pragma once

#include <QObject>

class QWidget;

namespace tirn {

// The application-wide rule for the Tab key in text fields of several lines (a dictionary
// entry's note, a correction, a prompt, a rewrite's result): Tab and Shift+Tab go on to the
// next and back to the previous control, as from a field of one line, rather than type a tab
// the user cannot leave the field with. A field that types tabs on purpose (`typeTabs`: a
// note's text, a document) lets Ctrl+Tab and Ctrl+Shift+Tab out of it. Browsers of rich text
// keep Tab for their links. Installed once on the application, it holds for every screen,
// those built later included.
class TabKeyFocus : public QObject {
    Q_OBJECT
public:
    // Installs the rule on the running application; a second call does nothing.
    static void install();
    // Tab types a tab in `field` (a QPlainTextEdit or QTextEdit); Ctrl+Tab leaves it.
    static void typeTabs(QWidget* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TabKeyFocus(QObject* parent);
};

} // namespace tirn
