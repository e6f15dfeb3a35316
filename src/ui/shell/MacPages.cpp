/*
 * Turns a section into a new page widget, handing each page the services it needs from the
 * environment or from process-wide objects. The dictation page takes a longer path: it is built
 * around the controller, then wired to the navigation and to the global shortcuts, both of which
 * outlive it. A section that yields no page of its own ends in a placeholder bearing its title.
 * Nothing is cached here, so two calls for one section give two widgets.
 */
#include "ui/shell/MacPages.h"

#include "dictation/MacAppModeTriggers.h"
#include "dictation/MacShortcuts.h"
#include "platform/GlobalShortcuts.h"
#include "stats/LeaderboardManager.h"
#include "ui/history/MacDictionaryView.h"
#include "ui/history/MacHistoryView.h"
#include "ui/history/MacLearningView.h"
#include "ui/home/MacDictationPane.h"
#include "ui/shell/GlobalShortcutLabels.h"
#include "ui/models/MacModelsView.h"
#include "ui/modes/MacModesView.h"
#include "ui/modes/MacPowerModeView.h"
#include "ui/notes/MacNotesView.h"
#include "ui/phonelink/MacTirnHelperView.h"
#include "ui/prompts/MacPromptsView.h"
#include "phonelink/MacHelperReceiver.h"
#include "ui/settings/MacSettingsView.h"
#include "ui/stats/MacStatsView.h"
#include "ui/shell/AppEnvironment.h"
#include "ui/shell/MacNavigation.h"
#include "ui/shell/MacPlaceholderPage.h"

namespace tirn {

QWidget* MacPages::make(MacSection section, const AppEnvironment& environment, QWidget* parent)
{
    switch (section) {
    case MacSection::dictation:
        // makeDictationPage takes the controller by reference, so null must be stopped here; the
        // break then leads to the placeholder titled "Dictée".
        if (environment.dictation)
            return makeDictationPage(*environment.dictation, environment.modelContext, parent);
        break;
    case MacSection::history:
        return new MacHistoryView(environment, parent);
    case MacSection::dictionary:
        return new MacDictionaryView(environment, parent);
    case MacSection::learning:
        return new MacLearningView(environment, parent);
    case MacSection::models:
        return new MacModelsView(parent);
    case MacSection::modes:
        // The braced list fills the page's dependencies by position, so its order matters. The
        // controller goes in unchecked, unlike in the dictation case, and may be null.
        return new MacModesView({environment.modelContext, MacAppModeTriggers::shared(), SpeechModelChoice::shared(),
                                 environment.dictation, &MacShortcuts::shared()},
                                parent);
    case MacSection::powerMode:
        return new MacPowerModeView({environment.modelContext, MacAppModeTriggers::shared(), SpeechModelChoice::shared(),
                                     GlobalShortcuts::shared(), &MacShortcuts::shared()},
                                    parent);
    case MacSection::notes:
        return new MacNotesView(environment, parent);
    case MacSection::prompts:
        return new MacPromptsView(environment, parent);
    case MacSection::stats:
        return new MacStatsView(environment.modelContext, &LeaderboardManager::shared(), parent);
    case MacSection::settings:
        return new MacSettingsView(environment, parent);
    case MacSection::tirnHelper:
        return new MacTirnHelperView(MacHelperReceiver::shared(), parent);
    // The twelve sections all have a case above, so only a value outside the enum comes here. A
    // section added to the enum without a case would also get the placeholder, usually with no
    // compiler warning because of this default.
    default:
        break;
    }
    return new MacPlaceholderPage(mac_section::title(section), parent);
}

QWidget* MacPages::makeDictationPage(MacDictationController& dictation, ModelContext* context, QWidget* parent)
{
    auto* pane = new MacDictationPane(dictation, context, parent);
    // The command that transcribes a file leaves its request in the navigation.
    MacNavigation& nav = MacNavigation::shared();
    // Both functions outlive this call. Capturing nav by reference binds them to the shared object
    // itself, not to the local name.
    pane->setPendingPicker({[&nav] { return nav.pendingTranscribePicker(); },
                            [&nav](bool pending) { nav.setPendingTranscribePicker(pending); }});
    // The pane is the connection's context, so Qt drops the connection when the pane is destroyed.
    // The signal's value is ignored: the pane is called when the flag falls as well as when it
    // rises.
    QObject::connect(&nav, &MacNavigation::pendingTranscribePickerChanged, pane, [pane](bool) { pane->consumePendingPicker(); });
    // The hint names the combination the global dictation shortcut has now, and follows a change.
    const MacDictationPane::ShortcutText shortcutText = [] {
        return GlobalShortcutLabels::text(MacShortcuts::toggleDictation);
    };
    pane->setShortcutText(shortcutText);
    QObject::connect(&GlobalShortcuts::shared(), &GlobalShortcuts::combinationChanged, pane,
                     [pane, shortcutText](const QString& name) {
                         // The signal carries the name of the shortcut that changed; the others
                         // leave this hint alone. The function handed over is the same one, but
                         // calling it again gives the new label.
                         if (name == MacShortcuts::toggleDictation)
                             pane->setShortcutText(shortcutText);
                     });
    return pane;
}

} // namespace tirn
