#pragma once

#include <QAbstractButton>
#include <QColor>

#include <optional>

namespace tirn {

// A borderless button drawn as one symbol, optionally on a filled circle. It acts on the
// first click even though the overlay never becomes the active window. Its tool tip says what
// it does, and is its name to screen readers.
class HUDSymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    HUDSymbolButton(const QString& symbol, int symbolSize, const QColor& color, QWidget* parent = nullptr);

    // Draws a filled circle of `diameter` behind the symbol.
    void setCircle(const QColor& fill, int diameter);
    const QString& symbol() const { return m_symbol; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_symbolSize;
    QColor m_color;
    std::optional<QColor> m_circle;
    int m_diameter = 0;
};

} // namespace tirn
