/*
 * Copies of a token share one flag and one notifier, so a cancel through any copy reaches the
 * callbacks registered through the others.
 */
#include "base/CancellationToken.h"

#include <QTimer>

namespace tirn {

CancellationToken::CancellationToken() : d(std::make_shared<State>())
{
}

void CancellationToken::cancel() const
{
    // The exchange lets only the first cancel emit, even when several threads call at once.
    if (!d->cancelled.exchange(true))
        Q_EMIT d->notifier.cancelled();
}

bool CancellationToken::isCancelled() const
{
    return d->cancelled.load();
}

QMetaObject::Connection CancellationToken::onCancel(QObject* context, std::function<void()> fn) const
{
    if (isCancelled()) {
        QTimer::singleShot(0, context, fn);
        return {};
    }
    return QObject::connect(&d->notifier, &CancellationNotifier::cancelled, context, fn);
}

} // namespace tirn
