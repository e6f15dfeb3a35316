#include "platform/null/NullWidgetCenter.h"

#include "core/DebugLog.h"

#include <mutex>

namespace tirn {

namespace {
std::mutex g_mutex;
std::shared_ptr<WidgetCenter>& current()
{
    static std::shared_ptr<WidgetCenter> center = std::make_shared<NullWidgetCenter>();
    return center;
}
} // namespace

WidgetCenter& WidgetCenter::shared()
{
    std::lock_guard lock(g_mutex);
    return *current();
}

void WidgetCenter::setShared(std::shared_ptr<WidgetCenter> center)
{
    std::lock_guard lock(g_mutex);
    current() = center ? std::move(center) : std::make_shared<NullWidgetCenter>();
}

void NullWidgetCenter::reloadAllTimelines()
{
    ++m_reloads;
    debugLog(QStringLiteral("WIDGET rechargement des widgets ignoré (aucun widget sur ce système)"), QStringLiteral("FLOW"));
}

} // namespace tirn
