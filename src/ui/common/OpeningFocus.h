#pragma once

#include <QObject>

class QWidget;

namespace tirn {

// Where the keyboard goes when something that takes text opens: into its input, never onto a
// button (a space would press it) nor back into the page behind it (the keys would land there).
class OpeningFocus : public QObject {
    Q_OBJECT
public:
    // Each time `panel` (a window, a sheet or a pane) is shown, `input` takes the keyboard focus.
    static void install(QWidget* panel, QWidget* input);
    // `input` takes the focus now, or when it is next shown; the text of a line edit is selected,
    // so that typing replaces a name given by default ("Nouveau mode").
    static void give(QWidget* input);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OpeningFocus(QWidget* input, bool once);

    QWidget* m_input;
    bool m_once;
};

} // namespace tirn
