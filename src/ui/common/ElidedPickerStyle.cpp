/*
 * A style laid over the application's own that shortens long menu entries and combo box labels,
 * and shows the whole text in a tool tip. install() makes one object serve as both style and
 * application-wide event filter. drawControl hands the base style a copy of the option with the
 * shortened text, sizeFromContents gives menu entries the matching width, and eventFilter compares
 * the shown text with the full one to see whether a tip is needed. Two dynamic properties, read by
 * shownWhole, exempt a menu or a single entry.
 */
#include "ui/common/ElidedPickerStyle.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QMenu>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyleOptionMenuItem>
#include <QToolTip>

#include <algorithm>

namespace tirn {

namespace {

// The characters a menu entry shows at the most, as a picker of names asks for.
constexpr int kMenuLabelCharacters = 40;
// Measuring and cutting share these flags, so that a mnemonic's ampersand takes no width in
// either.
constexpr int kLabelFlags = Qt::TextSingleLine | Qt::TextShowMnemonic;

int labelWidth(const QString& label, const QFontMetrics& metrics)
{
    return metrics.boundingRect(QRect(), kLabelFlags, label).width();
}

// Set on a menu whose entries are cut to their own width already.
const char* const kEntriesCut = "tirnEntriesCut";
// Set on an entry in the program's own words.
const char* const kKeptWhole = "tirnKeptWhole";

bool entriesCut(const QWidget* widget)
{
    return widget && widget->property(kEntriesCut).toBool();
}

// A menu entry's text as typed, without the doubled ampersands that stand for one.
QString plainEntryText(QString text)
{
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0)
        text.truncate(tab);
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

} // namespace

ElidedPickerStyle::ElidedPickerStyle(QStyle* base) : QProxyStyle(base)
{
}

int ElidedPickerStyle::menuLabelRoom(const QFontMetrics& metrics)
{
    return metrics.averageCharWidth() * kMenuLabelCharacters;
}

QString ElidedPickerStyle::shownMenuText(const QString& text, const QFontMetrics& metrics)
{
    // The label before the shortcut's tab: the shortcut stays whole.
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    const QString label = tab >= 0 ? text.left(tab) : text;
    const int room = menuLabelRoom(metrics);
    // A label that fits comes back unchanged, which eventFilter relies on when it compares for
    // equality.
    if (labelWidth(label, metrics) <= room)
        return text;
    // mid(tab) starts with the tab itself, so the shortcut keeps its own column.
    return metrics.elidedText(label, Qt::ElideRight, room, kLabelFlags) + (tab >= 0 ? text.mid(tab) : QString());
}

void ElidedPickerStyle::keepEntriesAsCut(QMenu* menu)
{
    menu->setProperty(kEntriesCut, true);
}

// shownWhole finds the entry by its text, so another entry with the same text in that menu is kept
// whole too.
void ElidedPickerStyle::keepWhole(QAction* entry)
{
    entry->setProperty(kKeptWhole, true);
}

// True for the entries of a marked menu and for a text that matches a marked entry; false for a
// null widget. Without a tab, indexOf gives -1, and left(-1) returns the whole text.
bool ElidedPickerStyle::shownWhole(const QWidget* widget, const QString& text)
{
    if (entriesCut(widget))
        return true;
    const auto* menu = qobject_cast<const QMenu*>(widget);
    if (!menu)
        return false;
    // The style is handed the entry's text, not the entry: the one of that text says.
    const QString label = text.left(text.indexOf(QLatin1Char('\t')));
    const QList<QAction*> entries = menu->actions();
    return std::any_of(entries.begin(), entries.end(), [&label](const QAction* entry) {
        return entry->property(kKeptWhole).toBool() && entry->text() == label;
    });
}

// The menu must not be null: its own font gives the metrics.
QString ElidedPickerStyle::shownMenuText(const QString& text, const QMenu* menu)
{
    return shownWhole(menu, text) ? text : shownMenuText(text, menu->fontMetrics());
}

void ElidedPickerStyle::install()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Does nothing without a QApplication, or on a second call, which would wrap the style twice.
    if (!app || qobject_cast<ElidedPickerStyle*>(QApplication::style()))
        return;
    // A new instance of the same style, since setStyle deletes the application's previous one. If
    // the factory does not know the name it returns null, and QProxyStyle then uses the platform's
    // style.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    auto* style = new ElidedPickerStyle(base);
    QApplication::setStyle(style);
    app->installEventFilter(style);
}

QString ElidedPickerStyle::elided(const QStyleOptionComboBox& option, const QWidget* widget, const QStyle* style)
{
    // The room the common style gives the label: the edit field, less the icon and a pixel
    // on each side.
    const QRect field = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, widget);
    // A field 120 wide with a 16-pixel icon leaves 120 - 2 - 20 = 98.
    int room = field.width() - 2;
    if (!option.currentIcon.isNull())
        room -= option.iconSize.width() + 4;
    return option.fontMetrics.elidedText(option.currentText, Qt::ElideRight, std::max(room, 0));
}

QString ElidedPickerStyle::shownText(const QComboBox* box)
{
    // Filled by hand, as QComboBox::initStyleOption is protected; the fields set here are the ones
    // the elision depends on.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    option.currentText = box->currentText();
    option.currentIcon = box->itemIcon(box->currentIndex());
    option.iconSize = box->iconSize();
    option.subControls = QStyle::SC_All;
    if (option.editable || !qobject_cast<const ElidedPickerStyle*>(QApplication::style()))
        return option.currentText;
    return elided(option, box, box->style());
}

void ElidedPickerStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const
{
    if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        element == CE_MenuItem && item && !shownWhole(widget, item->text)) {
        QStyleOptionMenuItem shown(*item);
        shown.text = shownMenuText(item->text, item->fontMetrics);
        QProxyStyle::drawControl(element, &shown, painter, widget);
        return;
    }
    const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    // An editable box shows its text in its line edit, so it is left alone.
    if (element != CE_ComboBoxLabel || !box || box->editable) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QStyleOptionComboBox shown(*box);
    // With a style sheet, the widget's style is a wrapper that may size the field differently, so
    // it is asked first.
    shown.currentText = elided(*box, widget, widget ? widget->style() : this);
    QProxyStyle::drawControl(element, &shown, painter, widget);
}

QSize ElidedPickerStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                          const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || !item || shownWhole(widget, item->text))
        return QProxyStyle::sizeFromContents(type, option, contents, widget);
    // The menu measured the whole label: it takes the room of the shown one.
    const QString label = item->text.left(item->text.indexOf(QLatin1Char('\t')));
    const int whole = labelWidth(label, item->fontMetrics);
    const int room = menuLabelRoom(item->fontMetrics);
    // Contents of 460 holding a label of 400, with room for 280, become 460 - 400 + 280 = 340:
    // only the label gives up width.
    QSize shown = contents;
    if (whole > room)
        shown.setWidth(std::max(contents.width() - whole + room, 0));
    return QProxyStyle::sizeFromContents(type, option, shown, widget);
}

bool ElidedPickerStyle::eventFilter(QObject* watched, QEvent* event)
{
    // As a filter on the application this is called for other widgets' events too, so they pass at
    // once.
    if (event->type() != QEvent::ToolTip)
        return QProxyStyle::eventFilter(watched, event);
    if (auto* menu = qobject_cast<QMenu*>(watched)) {
        // An entry cut short shows whole where the pointer rests.
        const auto* help = static_cast<QHelpEvent*>(event);
        const QAction* action = menu->actionAt(help->pos());
        if (!action || shownMenuText(action->text(), menu) == action->text())
            return QProxyStyle::eventFilter(watched, event);
        QToolTip::showText(help->globalPos(), plainEntryText(action->text()), menu);
        // Returning true ends the event here, so the menu does not answer it as well.
        return true;
    }
    const auto* box = qobject_cast<const QComboBox*>(watched);
    // A tip set on the box itself wins over this one.
    if (!box || !box->toolTip().isEmpty() || shownText(box) == box->currentText())
        return QProxyStyle::eventFilter(watched, event);
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), box->currentText(), const_cast<QComboBox*>(box));
    return true;
}

} // namespace tirn
