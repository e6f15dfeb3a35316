#pragma once

// What the window-size tests look for in a window on the real X server: texts cut, controls
// pushed outside, views scrolled sideways. Widgets only.
#include "ui/common/ElidedLabel.h"
#include "ui/common/ElidedPickerStyle.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QToolButton>

#include <cmath>

namespace tirn::test {

inline QString widgetName(const QWidget* w)
{
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName()
        + QStringLiteral(" « ") + text.left(60) + QStringLiteral(" »");
}

// The width the text of a label needs on one line per line it holds.
inline int labelTextWidth(const QLabel* label)
{
    const QString text = label->text();
    const bool rich =
        label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument doc;
        doc.setDocumentMargin(0);
        doc.setDefaultFont(label->font());
        doc.setHtml(text);
        return int(std::ceil(doc.idealWidth()));
    }
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    return widest;
}

// Whether `parent` is the viewport of a scroll area: what it holds may run past its edges.
inline const QAbstractScrollArea* areaOfViewport(const QWidget* parent)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
    return area && area->viewport() == parent ? area : nullptr;
}

// A part of the widget that lies beyond an edge of one of its ancestors: sideways anywhere
// (a view scrolled sideways is reported on its own), up or down outside scrolled views.
inline QString cutByEdges(const QWidget* w, const QWidget* top)
{
    bool sideways = true;
    bool upDown = true;
    for (const QWidget* child = w; child != top && child->parentWidget(); child = child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        // In a scrolled view the widget may lie anywhere along the way it scrolls.
        if (const QAbstractScrollArea* area = areaOfViewport(parent)) {
            upDown = false;
            sideways = sideways && !area->horizontalScrollBar()->isVisible();
        }
        const QPoint at = w->mapTo(parent, QPoint(0, 0));
        if (sideways && (at.x() < 0 || at.x() + w->width() > parent->width()))
            return QStringLiteral(" spans %1..%2 of %3 (%4 px)")
                .arg(at.x())
                .arg(at.x() + w->width())
                .arg(widgetName(parent))
                .arg(parent->width());
        if (upDown && (at.y() < 0 || at.y() + w->height() > parent->height()))
            return QStringLiteral(" spans %1..%2 down %3 (%4 px high)")
                .arg(at.y())
                .arg(at.y() + w->height())
                .arg(widgetName(parent))
                .arg(parent->height());
    }
    return {};
}

// A shown sibling whose text lies over this one's.
inline QString overlappedBy(const QWidget* w)
{
    const QWidget* parent = w->parentWidget();
    if (!parent)
        return {};
    for (const QObject* object : parent->children()) {
        const auto* other = qobject_cast<const QWidget*>(object);
        if (!other || other == w || other->isWindow() || !other->isVisibleTo(parent))
            continue;
        if (!qobject_cast<const QLabel*>(other) && !qobject_cast<const QAbstractButton*>(other)
            && !qobject_cast<const QLineEdit*>(other))
            continue;
        if (w->geometry().intersects(other->geometry()))
            return QStringLiteral(" lies over ") + widgetName(other);
    }
    return {};
}

// The room a closed combo box gives the text of its current item, less what that text needs.
inline int comboShortfall(const QComboBox* box, const QString& shown)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    option.currentText = shown;
    option.currentIcon = box->itemIcon(box->currentIndex());
    option.iconSize = box->iconSize();
    option.subControls = QStyle::SC_All;
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    const int icon = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
    return box->fontMetrics().horizontalAdvance(option.currentText) + icon + 2 - field.width();
}

// The width a line edit's own text lacks; its text scrolls once it is wider than the field.
inline int lineEditShortfall(const QLineEdit* field)
{
    const int frame = field->hasFrame() ? 2 * field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
    const QMargins margins = field->textMargins() + field->contentsMargins();
    const int room = field->width() - frame - margins.left() - margins.right() - 4;
    return field->fontMetrics().horizontalAdvance(field->text()) - room;
}

// A button that opens its menu by a press draws the menu's arrow in its right-hand corner,
// over its text unless the text leaves that corner free.
inline bool arrowOverText(const QToolButton* button)
{
    // A button set to show its icon alone shows its text when it has no icon.
    const bool textShown =
        !button->text().isEmpty() && (button->toolButtonStyle() != Qt::ToolButtonIconOnly || button->icon().isNull());
    if (!button->menu() || button->popupMode() == QToolButton::MenuButtonPopup || !textShown)
        return false;
    const int arrow = button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button);
    const int text = button->fontMetrics().horizontalAdvance(button->text());
    // The text is centred: each side keeps half of what it leaves.
    return (button->width() - text) / 2 < arrow;
}

// Each shown label, button, picker or field of `top` whose text does not fit: a line wider
// than the label that does not wrap, a wrapped text taller than its label, a button narrower
// than its text or whose menu arrow covers it, a picker or field narrower than the text it
// shows or a picker that cuts it without "…", texts over one another, any of them (and any
// button drawn as a symbol) cut by an edge or pushed out of the window, and a view scrolled
// sideways. A label or picker that ends a long name with "…" shows it whole in its tool tip.
inline QStringList cutTextsIn(QWidget* top)
{
    QStringList faults;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top) || (w->isWindow() && w != top))
            continue;
        if (w->window() != top)
            continue;
        if (const auto* elided = qobject_cast<const ElidedLabel*>(w)) {
            // Ended by "…" on purpose, the whole text in its tool tip: only its lines must fit.
            const int needs = elided->hasHeightForWidth() ? elided->heightForWidth(elided->width())
                                                          : elided->minimumSizeHint().height();
            if (elided->height() + 1 < needs)
                faults << widgetName(w)
                        + QStringLiteral(": its lines need %1 px of height, have %2").arg(needs).arg(elided->height());
        } else if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (label->text().isEmpty())
                continue;
            const int room = label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
            if (label->wordWrap()) {
                if (label->height() + 1 < label->heightForWidth(label->width()))
                    faults << widgetName(w)
                            + QStringLiteral(": wrapped text needs %1 px of height, has %2")
                                  .arg(label->heightForWidth(label->width()))
                                  .arg(label->height());
            } else if (labelTextWidth(label) > room + 1) {
                faults << widgetName(w)
                        + QStringLiteral(": text needs %1 px, has %2").arg(labelTextWidth(label)).arg(room);
            }
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            // A button drawn as a symbol alone is checked against the edges only.
            if (!button->text().isEmpty() && button->sizeHint().width() > button->width() + 1)
                faults << widgetName(w)
                        + QStringLiteral(": needs %1 px, has %2").arg(button->sizeHint().width()).arg(button->width());
            if (const auto* tool = qobject_cast<const QToolButton*>(w); tool && arrowOverText(tool))
                faults << widgetName(w) + QStringLiteral(": its menu arrow lies over its text");
        } else if (const auto* box = qobject_cast<const QComboBox*>(w)) {
            if (box->currentText().isEmpty())
                continue;
            // What the picker draws: its choice, or the choice ended by "…" and whole in its tool tip.
            const QString shown = ElidedPickerStyle::shownText(box);
            if (shown != box->currentText() && !shown.endsWith(QStringLiteral("…")))
                faults << widgetName(w) + QStringLiteral(": « %1 » is cut without an ellipsis").arg(shown);
            if (const int lacks = comboShortfall(box, shown); lacks > 0)
                faults << widgetName(w) + QStringLiteral(": « %1 » lacks %2 px").arg(shown).arg(lacks);
        } else if (const auto* field = qobject_cast<const QLineEdit*>(w)) {
            if (field->text().isEmpty() || field->echoMode() != QLineEdit::Normal
                || qobject_cast<const QComboBox*>(field->parentWidget()))
                continue;
            if (const int lacks = lineEditShortfall(field); lacks > 0)
                faults << widgetName(w) + QStringLiteral(": « %1 » lacks %2 px").arg(field->text()).arg(lacks);
        } else if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w)) {
            if (area->horizontalScrollBar()->isVisible())
                faults << widgetName(w)
                        + QStringLiteral(": scrolls sideways, %1 px wider than its %2 px")
                              .arg(area->horizontalScrollBar()->maximum())
                              .arg(area->viewport()->width());
            continue;
        } else {
            continue;
        }
        if (const QString cut = cutByEdges(w, top); !cut.isEmpty())
            faults << widgetName(w) + cut;
        if (qobject_cast<const QLabel*>(w))
            if (const QString over = overlappedBy(w); !over.isEmpty())
                faults << widgetName(w) + over;
    }
    return faults;
}

} // namespace tirn::test
