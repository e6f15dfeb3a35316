/*
 * Builds the release notes screen and the dialog around it. WhatsNewView reads the releases and
 * the interface language once, in its constructor, and stacks one section per release: a header
 * with version, date and chips, an optional summary, then the notes. Capsules paint themselves,
 * and WhatsNewChipRows places them by hand in one or two rows, so its size methods and its resize
 * handler must apply the same breaking rule. WhatsNewSheet puts the view above a close button and
 * forwards the paging keys to the view's scroll bar.
 */
#include "ui/releasenotes/WhatsNewView.h"

#include "base/Localization.h"
#include "base/PrefersFrench.h"
#include "ui/common/SymbolGlyph.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <optional>

namespace tirn {

namespace {

constexpr int kChipSpacing = 6;
constexpr int kCapsulePadX = 8;
constexpr int kCapsulePadY = 3;
constexpr int kCapsuleInnerSpacing = 4;

// Qt reports a point size of -1 for a font sized in pixels. The fallback of 10 keeps the sizes
// derived from this one positive.
double bodySize()
{
    const double size = QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF();
    return size > 0 ? size : 10.0;
}

// The text styles of the screen, sized against the desktop's body text as the platform's
// headline, caption, subheadline and callout styles are.
QFont textStyle(double sizeFromBody, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(bodySize() + sizeFromBody);
    font.setWeight(weight);
    return font;
}

// Sizes given against a 13-point body text, scaled to the desktop's.
double scaled(double points)
{
    // With a 10-point desktop body, 13 gives 10 and 11 gives about 8.5.
    return points * bodySize() / 13.0;
}

QFont fixedFont(double points, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(scaled(points));
    font.setWeight(weight);
    return font;
}

// Fades the label's own text colour to 55% opacity instead of choosing a grey, so it keeps the hue
// of the palette it starts from. Setting the colour without naming a group applies it to the
// active, inactive and disabled states alike.
void makeSecondary(QLabel* label)
{
    QPalette p = label->palette();
    QColor c = p.color(QPalette::WindowText);
    c.setAlphaF(0.55);
    p.setColor(QPalette::WindowText, c);
    label->setPalette(p);
}

QLabel* label(const QString& text, const QFont& font, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    // QLabel otherwise guesses the format from the content, and a text that looks like markup
    // would be rendered as rich text instead of being shown as written.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QWidget* sectionHeader(const WhatsNewRelease& release, bool french, QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 2);
    column->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label(Localization::format("Version %@", {release.version}), textStyle(0, QFont::DemiBold), header));
    row->addStretch(1);
    QLabel* date = label(release.date(french), textStyle(-3), header);
    makeSecondary(date);
    row->addWidget(date);
    column->addLayout(row);

    // The chips are created without a parent; the WhatsNewChipRows constructor adopts them right
    // after, which is what gets them deleted with the header.
    QList<WhatsNewCapsule*> chips;
    for (WhatsNewCategory category : release.presentCategories())
        chips << WhatsNewCapsule::chip(category, french);
    column->addWidget(new WhatsNewChipRows(chips, header));
    return header;
}

// Lays out one note as a symbol column beside a text column, both aligned to the top so that the
// symbol stays by the first line when the text wraps.
QWidget* noteRow(const WhatsNewItem& item, bool french, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignTop);

    auto* symbol = new QLabel(row);
    // Converts points to pixels at 72 points per inch. With a 13-point body at 96 dpi, 16 points
    // become 21 pixels.
    const int glyph = qRound(scaled(16) * row->logicalDpiY() / 72.0);
    symbol->setPixmap(
        SymbolGlyph::pixmap(item.icon, WhatsNewCategoryInfo::color(item.category), glyph, row->devicePixelRatioF()));
    // The fixed width makes the texts of successive notes start at the same x. At 96 dpi and a
    // 13-point body it is 32 pixels; the maximum stops the column from becoming narrower than the
    // glyph when the horizontal and vertical resolutions differ.
    symbol->setFixedWidth(qMax(glyph, qRound(scaled(24) * row->logicalDpiX() / 72.0)));
    symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    symbol->setContentsMargins(0, 1, 0, 0);
    symbol->setAccessibleName(item.icon);
    layout->addWidget(symbol, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setAlignment(Qt::AlignTop);
    if (item.experimental)
        texts->addWidget(WhatsNewCapsule::experimentalBadge(french, row), 0, Qt::AlignLeft);
    QLabel* text = label(item.text(french), textStyle(-1), row);
    text->setWordWrap(true);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    texts->addWidget(text);
    layout->addLayout(texts, 1);
    return row;
}

} // namespace

WhatsNewCapsule::WhatsNewCapsule(const QString& symbol, const QString& label, const QColor& color, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_label(label), m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The label is painted rather than held by a child QLabel, so assistive tools can read it only
    // from this name.
    setAccessibleName(label);
}

WhatsNewCapsule* WhatsNewCapsule::chip(WhatsNewCategory category, bool french, QWidget* parent)
{
    return new WhatsNewCapsule(WhatsNewCategoryInfo::symbol(category), WhatsNewCategoryInfo::label(category, french),
                               WhatsNewCategoryInfo::color(category), parent);
}

// Borrows the colour of the fix category, so a change to that colour also changes the badge.
WhatsNewCapsule* WhatsNewCapsule::experimentalBadge(bool french, QWidget* parent)
{
    return new WhatsNewCapsule(QStringLiteral("flask"),
                               french ? QStringLiteral("Expérimental") : QStringLiteral("Experimental"),
                               WhatsNewCategoryInfo::color(WhatsNewCategory::fix), parent);
}

QFont WhatsNewCapsule::labelFont() const
{
    return fixedFont(11, QFont::DemiBold);
}

// Adds up the same pieces that paintEvent draws: padding, a square symbol, a gap and the label.
// With a symbol of 15 and a label 60 wide and 16 high, the result is 8 + 15 + 4 + 60 + 8 = 95 by 3
// + 16 + 3 = 22. Change the fonts or paddings in both methods together, or the label gets cut or
// sits off balance.
QSize WhatsNewCapsule::sizeHint() const
{
    const QFontMetrics fm(labelFont());
    const int symbol = QFontMetrics(fixedFont(10, QFont::Bold)).height();
    return {kCapsulePadX * 2 + symbol + kCapsuleInnerSpacing + fm.horizontalAdvance(m_label),
            kCapsulePadY * 2 + qMax(fm.height(), symbol)};
}

void WhatsNewCapsule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    fill.setAlphaF(0.15);
    // The half-pixel inset keeps the antialiased edge inside the widget. A radius of half the
    // remaining height turns both ends into semicircles: a height of 22 gives a radius of 10.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    painter.fillPath(capsule, fill);

    // Must match the symbol size computed in sizeHint, which reserved exactly this square.
    const int symbol = QFontMetrics(fixedFont(10, QFont::Bold)).height();
    const int y = (height() - symbol) / 2;
    painter.drawPixmap(kCapsulePadX, y, SymbolGlyph::pixmap(m_symbol, m_color, symbol, devicePixelRatioF()));
    painter.setFont(labelFont());
    painter.setPen(m_color);
    const QRect textRect(kCapsulePadX + symbol + kCapsuleInnerSpacing, 0, width(), height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_label);
}

WhatsNewChipRows::WhatsNewChipRows(const QList<WhatsNewCapsule*>& chips, QWidget* parent)
    : QWidget(parent), m_chips(chips)
{
    // Reparenting hands ownership to this widget, so the pointers in m_chips stay valid as long as
    // no chip is deleted separately.
    for (WhatsNewCapsule* chip : m_chips)
        chip->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Without this flag a layout would take the height from sizeHint, which is that of a single
    // row, and leave no room for a second one.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Measures the chips in the half-open range from..to, with a gap before each one except the first.
// Widths of 90, 70 and 80 give 90 + 76 + 86 = 252. The range is cut at the end of the list, so
// asking for two chips when there is one, or starting past the end, is valid; the latter gives 0.
int WhatsNewChipRows::rowWidth(qsizetype from, qsizetype to) const
{
    int width = 0;
    for (qsizetype i = from; i < to && i < m_chips.size(); ++i)
        width += m_chips[i]->sizeHint().width() + (i > from ? kChipSpacing : 0);
    return width;
}

bool WhatsNewChipRows::fitsOneRow(int width) const
{
    return rowWidth(0, m_chips.size()) <= width;
}

int WhatsNewChipRows::heightForWidth(int width) const
{
    // An empty list has no first chip to measure, so it must be answered before the next step.
    if (m_chips.isEmpty())
        return 0;
    const int chip = m_chips.first()->sizeHint().height();
    // One or two chips stay on one row even when too wide, since resizeEvent breaks only before
    // the third. The first chip's height stands for all of them because it depends on the fonts,
    // not on the label. Chips 22 high give 22 for one row and 50 for two.
    return fitsOneRow(width) || m_chips.size() <= 2 ? chip : chip * 2 + kChipSpacing;
}

QSize WhatsNewChipRows::sizeHint() const
{
    return {rowWidth(0, m_chips.size()), heightForWidth(rowWidth(0, m_chips.size()))};
}

QSize WhatsNewChipRows::minimumSizeHint() const
{
    // The narrowest width that holds both rows is that of the wider one. Widths of 90, 70 and 80
    // give max(166, 80) = 166, and the height is then that of two rows, since 252 does not fit.
    const int width = qMax(rowWidth(0, 2), rowWidth(2, m_chips.size()));
    return {width, heightForWidth(width)};
}

// Places the chips itself, as there is no layout. For widths 90, 70 and 80, heights of 22 and 200
// available pixels, the first two land at x = 0 and 96, and the third at x = 0, y = 28.
void WhatsNewChipRows::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool oneRow = fitsOneRow(event->size().width());
    int x = 0, y = 0;
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        if (!oneRow && i == 2) {
            x = 0;
            y += m_chips.first()->sizeHint().height() + kChipSpacing;
        }
        const QSize size = m_chips[i]->sizeHint();
        m_chips[i]->setGeometry(x, y, size.width(), size.height());
        x += size.width() + kChipSpacing;
    }
    // The new width may have changed the number of rows, so the parent layout is told to ask for
    // the height again. Testing first avoids a new layout pass when the height already matches.
    if (height() != heightForWidth(event->size().width()))
        updateGeometry();
}

WhatsNewView::WhatsNewView(QWidget* parent) : QScrollArea(parent)
{
    const bool french = prefersFrench();
    setWindowTitle(L("What's New"));
    // The content follows the viewport's width, which is what makes the notes wrap; with the
    // horizontal bar turned off, there is no other way to reach text that is too wide.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* content = new QWidget(this);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(20, 16, 20, 16);
    list->setSpacing(22);
    for (const WhatsNewRelease& release : WhatsNewRelease::releases()) {
        auto* section = new QWidget(content);
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(sectionHeader(release, french, section));
        if (const auto summary = release.subtitle(french)) {
            QLabel* line = label(*summary, textStyle(-2), section);
            line->setWordWrap(true);
            line->setContentsMargins(0, 2, 0, 2);
            makeSecondary(line);
            column->addWidget(line);
        }
        for (const WhatsNewItem& item : release.items)
            column->addWidget(noteRow(item, french, section));
        list->addWidget(section);
    }
    // Absorbs the spare height when the notes are shorter than the viewport, so that the sections
    // stay together at the top.
    list->addStretch(1);
    // Comes last because QScrollArea requires the layout to be set on the widget before it is
    // handed over. The scroll area then owns the content.
    setWidget(content);
}

WhatsNewSheet::WhatsNewSheet(QWidget* parent) : QDialog(parent), m_view(new WhatsNewView(this))
{
    // The dialog must therefore be created with new, and a pointer to it must not be used after it
    // closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(L("What's New"));
    setMinimumSize(480, 520);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(m_view, 1);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 10, 10, 10);
    row->addStretch(1);
    auto* close = new QPushButton(L("Fermer"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(close);
    stack->addLayout(row);
}

void WhatsNewSheet::keyPressEvent(QKeyEvent* event)
{
    QScrollBar* bar = m_view->verticalScrollBar();
    const auto action = [event]() -> std::optional<QAbstractSlider::SliderAction> {
        // Keypad and Control are tolerated, so Control+End scrolls like End. A combination with
        // Shift, Alt or Meta is left to the dialog.
        if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier))
            return std::nullopt;
        switch (event->key()) {
        case Qt::Key_PageUp:
            return QAbstractSlider::SliderPageStepSub;
        case Qt::Key_PageDown:
            return QAbstractSlider::SliderPageStepAdd;
        case Qt::Key_Home:
            return QAbstractSlider::SliderToMinimum;
        case Qt::Key_End:
            return QAbstractSlider::SliderToMaximum;
        default:
            return std::nullopt;
        }
    }();
    if (!action) {
        // Keeps the standard dialog keys working, such as Escape to reject and Enter to press the
        // default button.
        QDialog::keyPressEvent(event);
        return;
    }
    bar->triggerAction(*action);
    // Stops the key from travelling on to the parent widget, even when the bar was already at its
    // end.
    event->accept();
}

} // namespace tirn
