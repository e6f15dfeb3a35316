#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace tirn {

// A small indeterminate progress indicator: a turning arc, animated only while shown.
class ActivitySpinner : public QWidget {
    Q_OBJECT
public:
    explicit ActivitySpinner(int size = 16, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    int m_angle = 0;
    std::optional<QColor> m_color;
    QTimer m_timer;
};

} // namespace tirn
