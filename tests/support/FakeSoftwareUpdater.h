#pragma once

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
        if (canCheck == m_canCheck)
            return;
        m_canCheck = canCheck;
        Q_EMIT canCheckForUpdatesChanged(canCheck);
    }

    int checks = 0;

private:
    bool m_canCheck = false;
};

} // namespace tirn
