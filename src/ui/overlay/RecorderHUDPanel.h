#pragma once

#include <QWidget>

namespace tirn {

class RecorderHUDView;

// The overlay's window: frameless, above every other window, on every workspace, and never
// given the keyboard focus, so the application that will receive the text keeps it. Rounded
// and translucent where a compositor blends windows; cut to its shape by a mask otherwise.
class RecorderHUDPanel : public QWidget {
    Q_OBJECT
public:
    explicit RecorderHUDPanel(QWidget* parent = nullptr);

    RecorderHUDView* view() const { return m_view; }
    bool isTranslucent() const { return m_translucent; }
    // Resizes the window and its content to the placement's size and shape.
    void setPlacement(const QSize& size, bool notch);
    // Shows the window above the others without activating it.
    void orderFront();
    void orderOut() { hide(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMask();

    RecorderHUDView* m_view;
    bool m_translucent;
};

} // namespace tirn
