#include "ui/common/AccessibleAnnouncer.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace tirn {

namespace {

const char* const kWindowAnnouncerName = "tirn-window-announcer";

// Qt has no role for the widget of its own: it is a notification for assistive technology.
QAccessibleInterface* announcerInterface(const QString& key, QObject* object)
{
    if (key != QLatin1String(AccessibleAnnouncer::staticMetaObject.className()))
        return nullptr;
    auto* announcer = qobject_cast<AccessibleAnnouncer*>(object);
    return announcer ? new QAccessibleWidget(announcer, QAccessible::Notification) : nullptr;
}

} // namespace

AccessibleAnnouncer::AccessibleAnnouncer(QWidget* parent) : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(announcerInterface);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    // Kept hidden between its announcements: a child shown with its window is said as the
    // window comes up, which would say the last text again (or an empty notification) each
    // time the window shows.
    hide();
}

AccessibleAnnouncer* AccessibleAnnouncer::of(QWidget* widget)
{
    QWidget* window = widget->window();
    const QString name = QLatin1String(kWindowAnnouncerName);
    if (auto* found = window->findChild<AccessibleAnnouncer*>(name, Qt::FindDirectChildrenOnly))
        return found;
    auto* announcer = new AccessibleAnnouncer(window);
    announcer->setObjectName(name);
    return announcer;
}

void AccessibleAnnouncer::announce(const QString& text)
{
    setAccessibleName(text);
    // A notification is spoken as it comes on screen: it is told to go and come back with its
    // new text, once; the widget itself stays hidden, so its window's next showing says nothing.
    QAccessibleEvent hidden(this, QAccessible::ObjectHide);
    QAccessible::updateAccessibility(&hidden);
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    Q_EMIT announced(text);
}

} // namespace tirn
