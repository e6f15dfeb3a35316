#pragma once

#include "phonelink/HelperDesktop.h"

namespace tirn {

class Clipboard;
class FrontmostApplication;
class TextInsertion;

// Hands the phone link the dictation road's own paste, typing and styled copy, and the
// window manager's view of the application in front.
class HelperDesktopBinding {
public:
    static HelperDesktop make(TextInsertion& insertion, Clipboard& clipboard, FrontmostApplication& frontmost);
    // Over the run's shared instances.
    static HelperDesktop shared();
};

} // namespace tirn
