/*
 * Puts the mask on two paths by which a field's text reaches assistive technology: the interface
 * it is read through and the updates sent when its text changes. install() registers an interface
 * factory and an update filter, then goes over the widgets that already exist. Qt keeps an
 * interface once it is made, so readThroughMask() replaces one that predates the masking; it runs
 * in that first pass, on polish and before a masked update is passed on. Fields that echo normally
 * are left alone on both paths.
 */
#include "ui/common/MaskedFieldGuard.h"

#include "ui/common/AccessibilityUpdates.h"
#include "ui/common/ApplicationRule.h"
#include "ui/common/MaskedFieldAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>

namespace tirn {

namespace {

const char* const kMaskedFieldGuardName = "tirn-masked-field-guard";

QLineEdit* maskedField(QObject* object)
{
    // Null, an object of another class and a plainly shown field all give null, so callers need
    // just one test.
    auto* field = qobject_cast<QLineEdit*>(object);
    return field && MaskedFieldAccessible::isMasked(field) ? field : nullptr;
}

QAccessibleInterface* maskedFieldInterface(const QString&, QObject* object)
{
    QLineEdit* field = maskedField(object);
    // Returning null lets Qt go on to its other factories, which keeps the usual interface for
    // everything but masked line edits.
    return field ? new MaskedFieldAccessible(field) : nullptr;
}

// The field read through our interface, though Qt made one of its own before it was masked.
void readThroughMask(QLineEdit* field)
{
    // This query creates the interface if there is none yet. With the factory installed, a masked
    // field then gets the right type at once and the next check returns.
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(field);
    if (!shown || dynamic_cast<MaskedFieldAccessible*>(shown))
        return;
    // Deleting drops the interface from Qt's cache, without which the query below would return the
    // same one again. That query goes through the factory, and the cache owns the result. `shown`
    // must not be used after this.
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(shown));
    QAccessible::queryAccessibleInterface(field);
}

// A text change of a masked field, with masks for its characters; nothing of a field that
// shows nothing.
void passOnMasked(QAccessibleEvent* event, QLineEdit* field)
{
    // The update is dropped, since even a row of masks would tell how many characters changed.
    if (field->echoMode() == QLineEdit::NoEcho)
        return;
    // Done before passing the update on, so that a receiver who queries the field in response
    // already reads masks.
    readThroughMask(field);
    // Three characters typed become three masks, so the change position and the caret of the
    // original update still fit the masked one.
    const auto masks = [field](const QString& text) { return MaskedFieldAccessible::maskFor(field, int(text.size())); };
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        QAccessibleTextInsertEvent masked(field, inserted->changePosition(), masks(inserted->textInserted()));
        // The constructor assumes a caret just after the inserted text; the original update's
        // caret is carried over instead.
        masked.setCursorPosition(inserted->cursorPosition());
        AccessibilityUpdates::passOn(&masked);
        return;
    }
    case QAccessible::TextRemoved: {
        const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        QAccessibleTextRemoveEvent masked(field, removed->changePosition(), masks(removed->textRemoved()));
        masked.setCursorPosition(removed->cursorPosition());
        AccessibilityUpdates::passOn(&masked);
        return;
    }
    case QAccessible::TextUpdated: {
        const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
        // Both the old and the new text are masked, each at its own length: replacing 5 characters
        // by 2 reports five masks removed and two inserted.
        QAccessibleTextUpdateEvent masked(field, updated->changePosition(), masks(updated->textRemoved()),
                                          masks(updated->textInserted()));
        masked.setCursorPosition(updated->cursorPosition());
        AccessibilityUpdates::passOn(&masked);
        return;
    }
    default:
        // Not reached from guardUpdate(), which lets through just the three types above.
        return;
    }
}

bool guardUpdate(QAccessibleEvent* event)
{
    const QAccessible::Event type = event->type();
    if (type != QAccessible::TextInserted && type != QAccessible::TextRemoved && type != QAccessible::TextUpdated)
        return false;
    QLineEdit* field = maskedField(event->object());
    if (!field)
        return false;
    passOnMasked(event, field);
    // True marks the update as dealt with here, also for a NoEcho field, where nothing was passed
    // on; false would leave the original, with its real text, to go its usual way.
    return true;
}

} // namespace

MaskedFieldGuard::MaskedFieldGuard(QObject* parent) : QObject(parent)
{
}

void MaskedFieldGuard::install()
{
    // Stopping here when no rule was installed keeps a repeated call from registering the factory
    // and the filter again.
    if (!installApplicationRule(QLatin1String(kMaskedFieldGuardName),
                                [](QObject* app) { return new MaskedFieldGuard(app); }))
        return;
    // The factory has to be in place before the loop below, because readThroughMask() relies on it
    // to build the replacement interfaces.
    QAccessible::installFactory(maskedFieldInterface);
    AccessibilityUpdates::addFilter(guardUpdate);
    for (QWidget* widget : QApplication::allWidgets())
        if (QLineEdit* field = maskedField(widget))
            readThroughMask(field);
}

bool MaskedFieldGuard::eventFilter(QObject* watched, QEvent* event)
{
    // Before it first shows: a field masked once Qt had made it an interface is read masked
    // before a reader can come to it.
    if (event->type() == QEvent::Polish)
        if (QLineEdit* field = maskedField(watched))
            readThroughMask(field);
    // The event is only observed: the base class returns false, so the field still gets its
    // polish.
    return QObject::eventFilter(watched, event);
}

} // namespace tirn
