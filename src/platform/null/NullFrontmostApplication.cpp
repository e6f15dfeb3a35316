/*
 * Serves the values put in through the header's setters, and announces a change of front
 * application only from `activate`.
 */
#include "platform/null/NullFrontmostApplication.h"

namespace tirn {

QCoro::Task<QList<RunningApplication>> NullFrontmostApplication::runningApplications()
{
    const QList<RunningApplication> running = m_running;
    co_return running;
}

QString NullFrontmostApplication::displayName(const QString& bundleIdentifier) const
{
    // An identifier without a registered name is shown as itself.
    return m_names.value(bundleIdentifier, bundleIdentifier);
}

QCoro::Task<std::optional<QString>> NullFrontmostApplication::frontTabAddress(RunningApplication)
{
    // Counted whether or not an address has been set.
    ++m_tabAddressRequests;
    const std::optional<QString> address = m_tabAddress;
    co_return address;
}

void NullFrontmostApplication::activate(const RunningApplication& application)
{
    // Stored before the signal, so a directly connected slot that calls `frontmostApplication`
    // already sees the new one.
    m_front = application;
    Q_EMIT activated(application);
}

} // namespace tirn
