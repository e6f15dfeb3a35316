#include "ui/common/TabKeyFocus.h"

#include "ui/common/ApplicationRule.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QTextEdit>

namespace tirn {

namespace {

const char* const kTabKeyFocusName = "tirn-tab-key-focus";
const char* const kTypesTabs = "tirnTypesTabs";

// A field of several lines that would take Tab for itself; a browser's Tab goes through its
// links, then out.
bool isTextField(const QObject* object)
{
    return qobject_cast<const QPlainTextEdit*>(object)
        || (qobject_cast<const QTextEdit*>(object) && !qobject_cast<const QTextBrowser*>(object));
}

void setTabChangesFocus(QObject* field, bool on)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        plain->setTabChangesFocus(on);
    else if (auto* rich = qobject_cast<QTextEdit*>(field))
        rich->setTabChangesFocus(on);
}

void applyRule(QObject* object)
{
    if (isTextField(object) && !object->property(kTypesTabs).toBool())
        setTabChangesFocus(object, true);
}

} // namespace

TabKeyFocus::TabKeyFocus(QObject* parent) : QObject(parent)
{
}

void TabKeyFocus::install()
{
    if (!installApplicationRule(QLatin1String(kTabKeyFocusName), [](QObject* app) { return new TabKeyFocus(app); }))
        return;
    // Fields that exist already were polished before the rule: they get it now.
    for (QWidget* widget : QApplication::allWidgets())
        applyRule(widget);
}

void TabKeyFocus::typeTabs(QWidget* field)
{
    if (!field)
        return;
    field->setProperty(kTypesTabs, true);
    setTabChangesFocus(field, false);
}

bool TabKeyFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish) {
        applyRule(watched);
    } else if (event->type() == QEvent::KeyPress && isTextField(watched)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && (key->modifiers() & Qt::ControlModifier)) {
            // The same key without Ctrl, while the field lets Tab move the focus: Qt's own
            // walk through the window's controls, from this field.
            QKeyEvent plain(QEvent::KeyPress, key->key(), key->modifiers() & ~Qt::ControlModifier);
            setTabChangesFocus(watched, true);
            QCoreApplication::sendEvent(watched, &plain);
            setTabChangesFocus(watched, !watched->property(kTypesTabs).toBool());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tirn
