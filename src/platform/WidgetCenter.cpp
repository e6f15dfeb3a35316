#include "platform/WidgetCenter.h"

#include "base/DebugLog.h"
#include "platform/null/NullWidgetCenter.h"

#include <mutex>

namespace tirn {

// This desktop has no widgets: the null centre stands in until one is set.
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

} // namespace tirn
