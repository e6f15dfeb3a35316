#include "platform/FakeFrontmostApplication.h"

namespace tirn {

QCoro::Task<QList<RunningApplication>> FakeFrontmostApplication::runningApplications()
{
    const QList<RunningApplication> running = m_running;
    co_return running;
}

QString FakeFrontmostApplication::displayName(const QString& bundleIdentifier) const
{
    return m_names.value(bundleIdentifier, bundleIdentifier);
}

QCoro::Task<std::optional<QString>> FakeFrontmostApplication::frontTabAddress(RunningApplication)
{
    ++m_tabAddressRequests;
    const std::optional<QString> address = m_tabAddress;
    co_return address;
}

void FakeFrontmostApplication::activate(const RunningApplication& application)
{
    m_front = application;
    Q_EMIT activated(application);
}

} // namespace tirn
