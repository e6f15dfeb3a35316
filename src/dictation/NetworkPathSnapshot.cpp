/*
 * Reduces successive path reports to two facts held under one mutex: when the current outage began
 * and whether the last path used an interface of the "other" kind. describe mixes two sources, the
 * interfaces of the path it is given and the outage recorded earlier, so record must run first for
 * the line to reflect the same path.
 */
#include "dictation/NetworkPathSnapshot.h"

#include "base/Clock.h"

#include <QStringList>

namespace tirn {

void NetworkPathSnapshot::record(const NetworkPath& path)
{
    const bool unsatisfied = path.status == NetworkPath::Status::unsatisfied;
    std::lock_guard guard(m_lock);
    // Unsatisfied reports at 10:00:00 and 10:00:05 leave the start at 10:00:00; a satisfied one at
    // 10:00:08 clears it, and the next outage gets a new start.
    if (!unsatisfied)
        m_unsatisfiedSince.reset();
    else if (!m_unsatisfiedSince)
        m_unsatisfiedSince = Clock::now();
    m_usesTunnel = path.usesOther;
}

std::optional<QDateTime> NetworkPathSnapshot::unsatisfiedSince() const
{
    std::lock_guard guard(m_lock);
    return m_unsatisfiedSince;
}

bool NetworkPathSnapshot::usesTunnel() const
{
    std::lock_guard guard(m_lock);
    return m_usesTunnel;
}

QString NetworkPathSnapshot::describe(const NetworkPath& path) const
{
    QStringList parts;
    parts << QStringLiteral("statut=") + NetworkPath::statusName(path.status);
    QStringList interfaces;
    if (path.usesWifi)
        interfaces << QStringLiteral("wifi");
    if (path.usesCellular)
        interfaces << QStringLiteral("cellulaire");
    if (path.usesWiredEthernet)
        interfaces << QStringLiteral("ethernet");
    if (path.usesOther)
        interfaces << QStringLiteral("TUNNEL(VPN?)");
    // Wifi with a tunnel gives "interfaces=wifi+TUNNEL(VPN?)".
    parts << QStringLiteral("interfaces=")
            + (interfaces.isEmpty() ? QStringLiteral("aucune") : interfaces.join(QLatin1Char('+')));
    if (path.isExpensive)
        parts << QStringLiteral("coûteux");
    if (path.isConstrained)
        parts << QStringLiteral("contraint");
    // This call takes m_lock, which is not recursive, so describe must not run with the lock held.
    if (const auto since = unsatisfiedSince()) {
        // An outage of 12340 ms becomes 12.34 and is written as "12.3 s".
        const double seconds = double(since->msecsTo(Clock::now())) / 1000.0;
        parts << QStringLiteral("absent depuis ") + QString::asprintf("%.1f", seconds) + QStringLiteral(" s");
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace tirn
