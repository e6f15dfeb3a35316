#include "dictation/NetworkPathSnapshot.h"

#include "core/Clock.h"

namespace tirn {

void NetworkPathSnapshot::record(const NetworkPath& path)
{
    const bool unsatisfied = path.status == NetworkPath::Status::unsatisfied;
    std::lock_guard guard(m_lock);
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

} // namespace tirn
