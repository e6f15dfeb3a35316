#pragma once

#include "platform/WidgetCenter.h"

#include <atomic>

namespace tirn {

// This desktop has no widgets of ours: a reload is only logged, and counted so that callers
// can be checked.
class NullWidgetCenter : public WidgetCenter {
public:
    void reloadAllTimelines() override;
    int reloadCount() const { return m_reloads.load(); }

private:
    std::atomic<int> m_reloads{0};
};

} // namespace tirn
