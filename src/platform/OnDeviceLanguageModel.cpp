#include "platform/OnDeviceLanguageModel.h"

#include "platform/null/NullOnDeviceLanguageModel.h"

namespace tirn {

namespace {
OnDeviceLanguageModel* installed = nullptr;
}

// This desktop has no on-device model: the null one answers until one is installed.
OnDeviceLanguageModel& OnDeviceLanguageModel::current()
{
    static NullOnDeviceLanguageModel none;
    return installed ? *installed : none;
}

void OnDeviceLanguageModel::setCurrent(OnDeviceLanguageModel* model)
{
    installed = model;
}

} // namespace tirn
