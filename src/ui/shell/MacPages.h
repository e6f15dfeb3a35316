#pragma once

#include "ui/shell/MacSection.h"

class QWidget;

namespace tirn {

struct AppEnvironment;
class MacDictationController;
class ModelContext;

// The page of each sidebar section, created anew each time the section is selected.
class MacPages {
public:
    static QWidget* make(MacSection section, const AppEnvironment& environment, QWidget* parent);
    // The dictation page, tied to the navigation's request for the file picker.
    static QWidget* makeDictationPage(MacDictationController& dictation, ModelContext* context, QWidget* parent);
};

} // namespace tirn
