#include "ui/shell/MacPages.h"

#include "ui/models/MacModelsView.h"
#include "ui/notes/MacNotesView.h"
#include "ui/settings/MacSettingsView.h"
#include "ui/shell/AppEnvironment.h"
#include "ui/shell/MacPlaceholderPage.h"

namespace tirn {

QWidget* MacPages::make(MacSection section, const AppEnvironment& environment, QWidget* parent)
{
    switch (section) {
    case MacSection::notes:
        return new MacNotesView(environment, parent);
    case MacSection::models:
        return new MacModelsView(parent);
    case MacSection::settings:
        return new MacSettingsView(environment, parent);
    default:
        return new MacPlaceholderPage(mac_section::title(section), parent);
    }
}

} // namespace tirn
