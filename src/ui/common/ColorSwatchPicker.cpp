/*
 * Draws a grid of round colour swatches and reports the one clicked. The constructor makes one
 * tool button per key, "default" first and then the palette in table order; each button keeps its
 * key in the "colorKey" property, where setPurpose and setSelection read it back. A click only
 * emits picked: the ring moves when setSelection is called, which redraws every icon. The layout
 * follows the width: columnsFor picks the column count, heightFor turns it into a height, and
 * resizeEvent places the buttons by the same count.
 */
#include "ui/common/ColorSwatchPicker.h"

#include "ui/common/SymbolIcons.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QPalette>
#include <QToolButton>

#include <algorithm>

namespace tirn {

namespace {

// In logical pixels. A swatch measures 30 + 2 * 2 = 34 a side, and the constructor gives the
// buttons that same icon size, so the two must change together.
constexpr int kCircle = 30;
constexpr int kCellMargin = 2;
constexpr int kSpacing = 12;
constexpr int kVerticalMargin = 4;
constexpr double kRing = 2.5;

// One swatch: the circle in its colour, the "default" one with its slash symbol, and the
// ring of the chosen one.
QPixmap swatch(const std::optional<QColor>& fill, bool selected, qreal ratio)
{
    const QPalette palette = QApplication::palette();
    const int side = kCircle + 2 * kCellMargin;
    // The pixmap holds device pixels, 68 a side at a ratio of 2; setting the ratio before the
    // painter opens lets the drawing below stay in logical units.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(kCellMargin, kCellMargin, kCircle, kCircle);
    p.setPen(Qt::NoPen);
    p.setBrush(fill.value_or(palette.color(QPalette::Base)));
    p.drawEllipse(circle);
    if (!fill) {
        const QColor secondary = palette.color(QPalette::PlaceholderText);
        const QRectF symbol(circle.center() - QPointF(7, 7), QSizeF(14, 14));
        // When paint returns false, a circle and a diagonal drawn by hand take the symbol's place.
        if (!SymbolIcons::paint(p, QStringLiteral("slash.circle"), symbol, secondary)) {
            p.setPen(QPen(secondary, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(symbol.adjusted(1, 1, -1, -1));
            p.drawLine(symbol.topRight() + QPointF(-3, 3), symbol.bottomLeft() + QPointF(3, -3));
        }
    }
    if (selected) {
        p.setPen(QPen(palette.color(QPalette::WindowText), kRing));
        p.setBrush(Qt::NoBrush);
        // The pen straddles its path, so half its width, 1.25, comes off each side: the ring's
        // outer edge then falls on the circle's edge.
        p.drawEllipse(circle.adjusted(kRing / 2, kRing / 2, -kRing / 2, -kRing / 2));
    }
    return pixmap;
}

} // namespace

// Built once, on the first call. The order here is the order of the swatches, and each key needs a
// row in label() too, or it would show as the bare key.
const std::vector<ColorSwatchPicker::Entry>& ColorSwatchPicker::palette()
{
    // The desktop has no named system colours: these are fixed, one tone for each appearance.
    static const std::vector<Entry> entries = {
        {QStringLiteral("blue"), QColor(0, 122, 255), QColor(10, 132, 255)},
        {QStringLiteral("teal"), QColor(48, 176, 199), QColor(64, 200, 224)},
        {QStringLiteral("cyan"), QColor(50, 173, 230), QColor(100, 210, 255)},
        {QStringLiteral("green"), QColor(52, 199, 89), QColor(48, 209, 88)},
        {QStringLiteral("mint"), QColor(0, 199, 190), QColor(99, 230, 226)},
        {QStringLiteral("yellow"), QColor(255, 204, 0), QColor(255, 214, 10)},
        {QStringLiteral("orange"), QColor(255, 149, 0), QColor(255, 159, 10)},
        {QStringLiteral("red"), QColor(255, 59, 48), QColor(255, 69, 58)},
        {QStringLiteral("pink"), QColor(255, 45, 85), QColor(255, 55, 95)},
        {QStringLiteral("purple"), QColor(175, 82, 222), QColor(191, 90, 242)},
        {QStringLiteral("indigo"), QColor(88, 86, 214), QColor(94, 92, 230)},
        {QStringLiteral("brown"), QColor(162, 132, 94), QColor(172, 142, 104)},
        {QStringLiteral("gray"), QColor(142, 142, 147), QColor(142, 142, 147)},
    };
    return entries;
}

bool ColorSwatchPicker::isDarkAppearance()
{
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

std::optional<QColor> ColorSwatchPicker::color(const QString& key)
{
    return color(key, isDarkAppearance());
}

std::optional<QColor> ColorSwatchPicker::color(const QString& key, bool dark)
{
    for (const Entry& entry : palette())
        if (entry.key == key)
            return dark ? entry.dark : entry.light;
    return std::nullopt;
}

QString ColorSwatchPicker::label(const QString& key)
{
    // The macro only marks the texts for extraction. The lookup happens at each call, under the
    // same context name, so it follows the translators installed by then.
    static const char* const labels[][2] = {
        {"default", QT_TRANSLATE_NOOP("ColorSwatchPicker", "Par défaut")},
        {"blue", QT_TRANSLATE_NOOP("ColorSwatchPicker", "Bleu")},
        {"teal", QT_TRANSLATE_NOOP("ColorSwatchPicker", "Sarcelle")},
        {"cyan", QT_TRANSLATE_NOOP("ColorSwatchPicker", "Cyan")},
        {"green", QT_TRANSLATE_NOOP("ColorSwatchPicker", "Vert")},
        {"mint", QT_TRANSLATE_NOOP("ColorSwatchPicker", "Menthe")},
        {"yellow", QT_TRANSLATE_NOOP("ColorSwatchPicker", "Jaune")},
        {"orange", QT_TRANSLATE_NOOP("ColorSwatchPicker", "Orange")},
        {"red", QT_TRANSLATE_NOOP("ColorSwatchPicker", "Rouge")},
        {"pink", QT_TRANSLATE_NOOP("ColorSwatchPicker", "Rose")},
        {"purple", QT_TRANSLATE_NOOP("ColorSwatchPicker", "Violet")},
        {"indigo", QT_TRANSLATE_NOOP("ColorSwatchPicker", "Indigo")},
        {"brown", QT_TRANSLATE_NOOP("ColorSwatchPicker", "Brun")},
        {"gray", QT_TRANSLATE_NOOP("ColorSwatchPicker", "Gris")},
    };
    for (const auto& pair : labels)
        if (key == QLatin1String(pair[0]))
            return QCoreApplication::translate("ColorSwatchPicker", pair[1]);
    return key;
}

// A count below 1 becomes 1: columnsFor clamps to the range 1 to m_columns, which must not be
// empty.
ColorSwatchPicker::ColorSwatchPicker(int columns, QWidget* parent) : QWidget(parent), m_columns(std::max(1, columns))
{
    QStringList keys{QStringLiteral("default")};
    for (const Entry& entry : palette())
        keys.append(entry.key);
    for (const QString& key : keys) {
        auto* cell = new QToolButton(this);
        cell->setAutoRaise(true);
        cell->setCursor(Qt::PointingHandCursor);
        cell->setIconSize(QSize(kCircle + 2 * kCellMargin, kCircle + 2 * kCellMargin));
        cell->setProperty("colorKey", key);
        cell->setAccessibleName(label(key));
        cell->setToolTip(label(key));
        connect(cell, &QToolButton::clicked, this, [this, key] { Q_EMIT picked(key); });
        m_cells.append(cell);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Comes last, because it gives the cells made above their icons.
    setSelection(QStringLiteral("default"));
}

void ColorSwatchPicker::setPurpose(const QString& purpose)
{
    // Built from the colour's label each time, so a second call replaces the purpose instead of
    // adding to it.
    for (QWidget* cell : m_cells) {
        const QString name = label(cell->property("colorKey").toString());
        cell->setAccessibleName(purpose.isEmpty() ? name : name + QStringLiteral(", ") + purpose);
    }
}

QSize ColorSwatchPicker::cellSize() const
{
    // All cells have the same icon size, so the first, which the constructor always makes, speaks
    // for the others.
    return m_cells.first()->sizeHint();
}

int ColorSwatchPicker::columnsFor(int width) const
{
    // A row of n cells needs n * cell + (n - 1) * 12 pixels, hence the spacing added above and
    // below the division. With cells 40 wide, a width of 196 gives 208 / 52 = 4 columns, and 195
    // gives 3.
    return std::clamp((width + kSpacing) / (cellSize().width() + kSpacing), 1, m_columns);
}

int ColorSwatchPicker::heightFor(int columns) const
{
    // Rounded up, so a part-filled last row counts: 14 cells in 5 columns give 18 / 5 = 3 rows.
    const int rows = int((m_cells.size() + columns - 1) / columns);
    return 2 * kVerticalMargin + rows * cellSize().height() + (rows - 1) * kSpacing;
}

QSize ColorSwatchPicker::sizeHint() const
{
    return {m_columns * cellSize().width() + (m_columns - 1) * kSpacing, heightFor(m_columns)};
}

QSize ColorSwatchPicker::minimumSizeHint() const
{
    // One swatch a row at the least; rows are added as the width shrinks.
    return {cellSize().width(), heightFor(m_columns)};
}

bool ColorSwatchPicker::hasHeightForWidth() const
{
    return true;
}

int ColorSwatchPicker::heightForWidth(int width) const
{
    return heightFor(columnsFor(width));
}

void ColorSwatchPicker::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // As many swatches a row as the width holds, each centred in an equal share of it.
    const int columns = columnsFor(width());
    const QSize cell = cellSize();
    // With 4 columns in a width of 220, a share is (220 - 36) / 4 = 46; a cell 40 wide sits 3 into
    // it, so the second column's starts at 46 + 12 + 3 = 61.
    const int share = (width() - (columns - 1) * kSpacing) / columns;
    for (int i = 0; i < m_cells.size(); ++i) {
        const int column = i % columns;
        const int row = i / columns;
        const int x = column * (share + kSpacing) + (share - cell.width()) / 2;
        const int y = kVerticalMargin + row * (cell.height() + kSpacing);
        m_cells[i]->setGeometry(QRect(QPoint(x, y), cell));
    }
}

// Emits no signal, so a slot on picked can call it without a loop. A key that no cell carries is
// still stored.
void ColorSwatchPicker::setSelection(const QString& key)
{
    m_selection = key;
    const qreal ratio = devicePixelRatioF();
    for (QWidget* widget : m_cells) {
        auto* cell = static_cast<QToolButton*>(widget);
        const QString cellKey = cell->property("colorKey").toString();
        const bool selected = cellKey == key;
        cell->setProperty("selected", selected);
        cell->setAccessibleDescription(selected ? tr("choisie") : QString());
        cell->setIcon(QIcon(swatch(color(cellKey), selected, ratio)));
    }
}

} // namespace tirn
