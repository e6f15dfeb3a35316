/*
 * Defers creating a fire-and-forget coroutine through a zero-delay timer bound to a context
 * object.
 */
#include "base/Detached.h"

#include <QTimer>

namespace tirn {

void launchDetached(QObject* context, std::function<QCoro::Task<>()> make)
{
    QTimer::singleShot(0, context, [make = std::move(make)] { startDetached(make()); });
}

} // namespace tirn
