#pragma once

#include <QObject>

#include <functional>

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
    // so that typing replaces a name given by default ("Nouveau mode"). `then` runs once it has
    // the focus.
    static void give(QWidget* input, std::function<void()> then = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OpeningFocus(QWidget* input, bool once, std::function<void()> then = {});

    QWidget* m_input;
    bool m_once;
    std::function<void()> m_then;
};

} // namespace tirn
