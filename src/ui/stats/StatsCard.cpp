/*
 * A card that stacks its content in a column, can be reached with the Tab key and draws a ring
 * while it has the focus. For screen readers, a factory gives each card its own accessible
 * interface, and reading() joins the texts of the card's children into one sentence.
 */
#include "ui/stats/StatsCard.h"

#include "ui/stats/StatsCardAccessible.h"

#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tirn {

namespace {

QAccessibleInterface* statsCardInterface(const QString&, QObject* object)
{
    auto* card = qobject_cast<StatsCard*>(object);
    // Null for any other object leaves it to the other factories.
    return card ? new StatsCardAccessible(card) : nullptr;
}

// Whether `widget`, or what holds it inside `card`, is a stop of the Tab key of its own.
bool inAControl(const QWidget* widget, const QWidget* card)
{
    // The walk must stop before the card: it takes the Tab key itself, so counting it would leave
    // every child out of the reading.
    for (const QWidget* w = widget; w && w != card; w = w->parentWidget())
        if (w->focusPolicy() & Qt::TabFocus)
            return true;
    return false;
}

} // namespace

StatsCard::StatsCard(int spacing, QWidget* parent)
    : RoundedPanel(12, QPalette::Base, parent), m_column(new QVBoxLayout(this))
{
    // A static local's initializer runs once, so the factory is installed with the first card and
    // not again for the next ones.
    static const bool installed = [] {
        QAccessible::installFactory(statsCardInterface);
        return true;
    }();
    (void)installed;
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(spacing);
    m_column->setAlignment(Qt::AlignTop);
    setFocusPolicy(Qt::TabFocus);
}

QString StatsCard::reading() const
{
    QStringList parts;
    for (const QWidget* widget : findChildren<QWidget*>()) {
        // Visibility is judged relative to the card, so the reading is the same while the card
        // itself is hidden.
        if (!widget->isVisibleTo(this) || inAControl(widget, this))
            continue;
        const auto* label = qobject_cast<const QLabel*>(widget);
        // A picture named after the label above it says only what it adds.
        for (const QString& part : label ? QStringList{label->text()}
                                         : QStringList{widget->accessibleName(), widget->accessibleDescription()}) {
            const QString said = part.simplified();
            // A label "Pages" followed by a picture named "Pages" and described as "12 today"
            // reads "Pages, 12 today".
            if (!said.isEmpty() && !parts.contains(said))
                parts << said;
        }
    }
    return parts.join(QStringLiteral(", "));
}

void StatsCard::paintEvent(QPaintEvent* event)
{
    RoundedPanel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // The pen is 2 wide and centred on its path, so moving the path in by 1 keeps the whole ring
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
}

void StatsCard::focusInEvent(QFocusEvent* event)
{
    RoundedPanel::focusInEvent(event);
    update();
}

void StatsCard::focusOutEvent(QFocusEvent* event)
{
    RoundedPanel::focusOutEvent(event);
    update();
}

} // namespace tirn
