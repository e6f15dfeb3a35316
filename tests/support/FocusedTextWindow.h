#pragma once

// Widgets only: for test programs that run a QApplication.
#include "support/Await.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace tirn::test {

// A window of this process with one text field that has the keyboard focus, standing for
// the program the user types into.
class FocusedTextWindow {
public:
    QWidget window;
    QLineEdit* edit = nullptr;

    // True once the window is active and the field has the focus.
    bool show()
    {
        window.resize(400, 80);
        auto* layout = new QVBoxLayout(&window);
        edit = new QLineEdit;
        layout->addWidget(edit);
        window.show();
        window.activateWindow();
        edit->setFocus();
        return spinUntil([&] { return window.isActiveWindow() && edit->hasFocus(); }, std::chrono::seconds(5));
    }
};

} // namespace tirn::test
