#pragma once

#include "base/Observable.h"
#include "platform/SoftwareUpdater.h"

namespace tirn {

// An updater whose ability to check the test sets, and which counts the checks asked of it.
class FakeSoftwareUpdater : public SoftwareUpdater {
public:
    using SoftwareUpdater::SoftwareUpdater;

    bool canCheckForUpdates() const override { return m_canCheck; }
    void checkForUpdates() override { ++checks; }

    void setCanCheck(bool canCheck)
    {
        setIfChanged<SoftwareUpdater>(this, m_canCheck, canCheck, &SoftwareUpdater::canCheckForUpdatesChanged);
    }

    int checks = 0;

private:
    bool m_canCheck = false;
};

} // namespace tirn
