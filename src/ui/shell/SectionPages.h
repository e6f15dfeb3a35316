#pragma once

#include "ui/shell/SidebarSection.h"

class QWidget;

namespace tirn {

struct AppEnvironment;
class DictationController;
class ModelContext;

// The page of each sidebar section, created anew each time the section is selected.
class SectionPages {
public:
    static QWidget* make(SidebarSection section, const AppEnvironment& environment, QWidget* parent);
    // The dictation page, tied to the navigation's request for the file picker.
    static QWidget* makeDictationPage(DictationController& dictation, ModelContext* context, QWidget* parent);
};

} // namespace tirn
