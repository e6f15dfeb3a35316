#pragma once

#include <memory>

namespace tirn {

// The desktop's home-screen widgets of the product family, which show what the application
// writes into the application-group settings. The application only asks them to re-read.
class WidgetCenter {
public:
    virtual ~WidgetCenter() = default;
    virtual void reloadAllTimelines() = 0;

    // The run's widget centre (a NullWidgetCenter unless replaced).
    static WidgetCenter& shared();
    static void setShared(std::shared_ptr<WidgetCenter> center);
};

} // namespace tirn
