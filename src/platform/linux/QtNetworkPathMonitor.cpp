/*
 * Turns Qt's network information into a `NetworkPath`, built afresh whenever it is asked for and
 * pushed to one handler. `start` stores the handler, loads a backend, connects its change signals
 * and reports once straight away; each later signal runs `report`, which hands over what
 * `currentPath` builds. Until `start` has run, `currentPath` returns a default path without
 * consulting Qt.
 */
#include "platform/linux/QtNetworkPathMonitor.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

namespace tirn {

namespace {

bool hasTunnelUp()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        const auto flags = i.flags();
        // Both flags are needed: an interface can be enabled (up) without having its resources
        // allocated (running).
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack) && i.type() == QNetworkInterface::Virtual)
            return true;
    }
    return false;
}

} // namespace

QtNetworkPathMonitor::QtNetworkPathMonitor(QObject* parent) : QObject(parent)
{
}

NetworkPath::Status QtNetworkPathMonitor::statusFor(std::optional<QNetworkInformation::Reachability> reachability)
{
    if (!reachability)
        return NetworkPath::Status::satisfied;
    switch (*reachability) {
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
        return NetworkPath::Status::unsatisfied;
    case QNetworkInformation::Reachability::Online:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return NetworkPath::Status::satisfied;
}

void QtNetworkPathMonitor::start(Handler handler)
{
    m_handler = std::move(handler);
    m_started = true;
    // The second load is tried only when the named backend fails to load; it accepts whichever
    // backend can tell reachability.
    m_loaded = QNetworkInformation::loadBackendByName(QStringLiteral("networkmanager"))
        || QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!m_loaded || !info) {
        // Clearing the flag sends `currentPath` down its branch without a backend. The handler
        // still gets this one report, but no signal is connected to bring another.
        m_loaded = false;
        report();
        return;
    }
    connect(info, &QNetworkInformation::reachabilityChanged, this, &QtNetworkPathMonitor::report);
    connect(info, &QNetworkInformation::transportMediumChanged, this, &QtNetworkPathMonitor::report);
    connect(info, &QNetworkInformation::isMeteredChanged, this, &QtNetworkPathMonitor::report);
    // The signals tell only of changes, so the handler gets the state at the start from here.
    report();
}

NetworkPath QtNetworkPathMonitor::currentPath() const
{
    NetworkPath path;
    if (!m_started)
        return path;
    const QNetworkInformation* info = m_loaded ? QNetworkInformation::instance() : nullptr;
    if (!info) {
        path.status = statusFor(std::nullopt);
        path.usesOther = hasTunnelUp();
        return path;
    }
    path.status = statusFor(info->reachability());
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi:
        path.usesWifi = true;
        break;
    case QNetworkInformation::TransportMedium::Cellular:
        path.usesCellular = true;
        break;
    case QNetworkInformation::TransportMedium::Ethernet:
        path.usesWiredEthernet = true;
        break;
    default:
        break;
    }
    // Set beside the medium, not instead of it: a tunnel over Wi-Fi gives both `usesWifi` and
    // `usesOther`.
    path.usesOther = hasTunnelUp();
    path.isExpensive = info->isMetered();
    return path;
}

void QtNetworkPathMonitor::report()
{
    if (m_handler)
        m_handler(currentPath());
}

} // namespace tirn
