#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace tirn {

// Holds back the painting of the application's windows for a moment: what they are asked to
// redraw meanwhile is remembered, not drawn, and drawn at the release, or once `limit` has gone
// by when nobody releases. What changes in them (texts, states, layouts) changes at once; only
// the drawing waits, so that it does not compete with a road that must be quick (a paste whose
// program in front is reading our text). Main thread.
class PaintHold : public QObject {
public:
    explicit PaintHold(std::chrono::milliseconds limit, QObject* parent = nullptr);
    ~PaintHold() override;

    // Again while held changes nothing: the limit counts from the first.
    void hold();
    void release();
    bool held() const { return m_held; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTimer m_limit;
    bool m_held = false;
    QList<QPointer<QWidget>> m_waiting; // the windows whose redraw was asked for meanwhile
};

} // namespace tirn
