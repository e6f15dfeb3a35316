#pragma once

#include <QObject>

namespace tirn {

// Tells, while it exists, that a key or a mouse button was pressed anywhere in the session:
// every press the display server handles once it is made, none from before. Only that a press
// happened is reported, never which key. Signals arrive on the main thread.
class UserInputMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether presses are really watched (the session offers a way to see them).
    virtual bool isWatching() const = 0;

Q_SIGNALS:
    // `syntheticSource`: the press came from the synthetic-keystroke device, so it may be ours.
    void keyPressed(bool syntheticSource);
    void buttonPressed();
};

} // namespace tirn
