#pragma once

#include "dictation/AppModeTriggers.h"
#include "dictation/DictationShortcuts.h"
#include "dictation/PrimaryShortcutHandler.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "platform/GlobalShortcuts.h"
#include "platform/linux/X11KeyGrabber.h"
#include "support/FakeDictationControls.h"

#include <memory>

namespace tirn::test {

// The dictation shortcuts as the application installs them, over real key grabs, driving a
// controller that only keeps a journal.
struct ShortcutRig {
    X11KeyGrabber grabber;
    GlobalShortcuts shortcuts{grabber};
    std::shared_ptr<ModelContainer> container = ModelStore::makeCloudContainer().value_or(nullptr);
    FakeDictationControls controller;
    PrimaryShortcutHandler handler{AppModeTriggers::shared(), grabber};
    DictationShortcuts macShortcuts{shortcuts, handler};

    ShortcutRig()
    {
        if (!container)
            return;
        controller.context = &container->mainContext();
        macShortcuts.installHandlers(controller, container->mainContext(), [] {});
    }
};

} // namespace tirn::test
