#pragma once

#include "platform/SoftwareUpdater.h"

namespace tirn {

// A session that reads no release feed: a check can never start.
class NullSoftwareUpdater : public SoftwareUpdater {
public:
    using SoftwareUpdater::SoftwareUpdater;

    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override {}
};

} // namespace tirn
