#pragma once

#include "ui/shell/MacSection.h"

class QWidget;

namespace tirn {

struct AppEnvironment;

// The page of each sidebar section, created anew each time the section is selected.
class MacPages {
public:
    static QWidget* make(MacSection section, const AppEnvironment& environment, QWidget* parent);
};

} // namespace tirn
