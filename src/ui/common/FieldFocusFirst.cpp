#include "ui/common/FieldFocusFirst.h"

#include "ui/common/AccessibilityUpdates.h"
#include "ui/common/ApplicationRule.h"

#include <QAccessible>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

#include <utility>

namespace tirn {

namespace {

const char* const kFieldFocusFirstName = "tirn-field-focus-first";

bool isTextField(QObject* object)
{
    return qobject_cast<QLineEdit*>(object) || qobject_cast<QPlainTextEdit*>(object)
        || qobject_cast<QTextEdit*>(object);
}

} // namespace

FieldFocusFirst::FieldFocusFirst(QObject* parent) : QObject(parent)
{
    AccessibilityUpdates::addFilter([this](QAccessibleEvent* event) { return hold(event); });
}

void FieldFocusFirst::install()
{
    installApplicationRule(QLatin1String(kFieldFocusFirstName), [](QObject* app) { return new FieldFocusFirst(app); });
}

bool FieldFocusFirst::eventFilter(QObject* watched, QEvent* event)
{
    // Before the field's own handling of the event, which moves its caret.
    if (event->type() == QEvent::FocusIn && QAccessible::isActive() && isTextField(watched)) {
        release();
        m_entering = static_cast<QWidget*>(watched);
        QTimer::singleShot(0, this, &FieldFocusFirst::release);
    }
    return QObject::eventFilter(watched, event);
}

bool FieldFocusFirst::hold(QAccessibleEvent* event)
{
    if (!m_entering || event->object() != m_entering)
        return false;
    switch (event->type()) {
    case QAccessible::TextCaretMoved:
        m_caretMoved = true;
        return true;
    case QAccessible::TextSelectionChanged:
        m_selectionChanged = true;
        return true;
    case QAccessible::Focus:
        AccessibilityUpdates::passOn(event);
        release();
        return true;
    default:
        return false;
    }
}

void FieldFocusFirst::release()
{
    const QPointer<QWidget> field = m_entering;
    m_entering.clear();
    const bool selection = std::exchange(m_selectionChanged, false);
    const bool caret = std::exchange(m_caretMoved, false);
    if (!field)
        return;
    // Told as they are now: the reader asks the field where its caret and selection are.
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(field);
    QAccessibleTextInterface* text = shown ? shown->textInterface() : nullptr;
    if (!text)
        return;
    if (selection) {
        int start = 0;
        int end = 0;
        if (text->selectionCount() > 0)
            text->selection(0, &start, &end);
        QAccessibleTextSelectionEvent selected(field, start, end);
        AccessibilityUpdates::passOn(&selected);
    }
    if (caret) {
        QAccessibleTextCursorEvent moved(field, text->cursorPosition());
        AccessibilityUpdates::passOn(&moved);
    }
}

} // namespace tirn
