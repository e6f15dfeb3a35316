// What the document sync does with the clocks the folder's file reports: this computer's clock
// learns from them, the store's roads are lent it, and a merge weighs their changes by it (kept
// apart from DocumentSync.cpp for its length).
#include "backup/DocumentSync.h"
#include "base/Clock.h"
#include "model/store/ModelContext.h"

namespace tirn {

void DocumentSync::learnClocks(const std::optional<DeviceClocks>& clocks, ModelContext& context)
{
    if (clocks && m_clock) {
        m_clock->learn(*clocks, Clock::now().toMSecsSinceEpoch());
        lendClock(context);
    }
}

void DocumentSync::lendClock(ModelContext& context) const
{
    if (m_clock)
        m_clock->lendTo(context.container());
}

DataBackup::ImportChunks DocumentSync::weighed(DataBackup::ImportChunks chunks,
                                               const std::optional<DeviceClocks>& clocks)
{
    if (!clocks || !m_clock)
        return chunks;
    const qint64 wallMs = Clock::now().toMSecsSinceEpoch();
    chunks.clocks = std::make_shared<const DeviceClocks>(m_clock->weighing(*clocks, wallMs));
    return chunks;
}

} // namespace tirn
