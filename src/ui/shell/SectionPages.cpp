/*
 * Builds the page that RootView puts beside the sidebar. RootView calls make when the section
 * changes and discards the previous page with deleteLater, so a page's ties to longer-lived
 * objects must end with the page. The dictation page has two such ties, to the navigation and to
 * the global shortcuts, and makeDictationPage sets them up before returning it. The widget comes
 * back not yet placed: RootView names it, hides it and inserts it in its layout.
 */
#include "ui/shell/SectionPages.h"

#include "dictation/AppModeTriggers.h"
#include "dictation/DictationShortcuts.h"
#include "phonelink/PhoneLinkReceiver.h"
#include "platform/GlobalShortcuts.h"
#include "stats/LeaderboardManager.h"
#include "ui/history/DictionaryView.h"
#include "ui/history/HistoryView.h"
#include "ui/history/LearningView.h"
#include "ui/home/DictationPane.h"
#include "ui/models/ModelsView.h"
#include "ui/modes/ModesView.h"
#include "ui/modes/PowerModeView.h"
#include "ui/notes/NotesView.h"
#include "ui/phonelink/PhoneLinkView.h"
#include "ui/prompts/PromptsView.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/AppEnvironment.h"
#include "ui/shell/GlobalShortcutLabels.h"
#include "ui/shell/MainNavigation.h"
#include "ui/shell/PlaceholderPage.h"
#include "ui/stats/StatsView.h"

namespace tirn {

QWidget* SectionPages::make(SidebarSection section, const AppEnvironment& environment, QWidget* parent)
{
    switch (section) {
    case SidebarSection::dictation:
        // Without a controller there is nothing to bind the pane's reference to, so the section
        // shows the placeholder instead.
        if (environment.dictation)
            return makeDictationPage(*environment.dictation, environment.modelContext, parent);
        break;
    case SidebarSection::history:
        return new HistoryView(environment, parent);
    case SidebarSection::dictionary:
        return new DictionaryView(environment, parent);
    case SidebarSection::learning:
        return new LearningView(environment, parent);
    case SidebarSection::models:
        return new ModelsView(parent);
    case SidebarSection::modes:
        // This page receives the dictation controller where the Power Mode page below receives the
        // global shortcuts; the other four entries are the same. Entries are matched by position.
        return new ModesView({environment.modelContext, AppModeTriggers::shared(), SpeechModelChoice::shared(),
                              environment.dictation, &DictationShortcuts::shared()},
                             parent);
    case SidebarSection::powerMode:
        return new PowerModeView({environment.modelContext, AppModeTriggers::shared(), SpeechModelChoice::shared(),
                                  GlobalShortcuts::shared(), &DictationShortcuts::shared()},
                                 parent);
    case SidebarSection::notes:
        return new NotesView(environment, parent);
    case SidebarSection::prompts:
        return new PromptsView(environment, parent);
    case SidebarSection::stats:
        return new StatsView(environment.modelContext, &LeaderboardManager::shared(), parent);
    case SidebarSection::settings:
        return new SettingsView(environment, parent);
    case SidebarSection::tirnHelper:
        return new PhoneLinkView(PhoneLinkReceiver::shared(), parent);
    // Reached only by a value with no case above. It hides the compiler's usual warning about an
    // unhandled enumerator, so a new section needs its case added by hand.
    default:
        break;
    }
    return new PlaceholderPage(sidebar_section::title(section), parent);
}

QWidget* SectionPages::makeDictationPage(DictationController& dictation, ModelContext* context, QWidget* parent)
{
    auto* pane = new DictationPane(dictation, context, parent);
    // The command that transcribes a file leaves its request in the navigation.
    MainNavigation& nav = MainNavigation::shared();
    // The pane reads and writes the request through these two functions. A request left before the
    // pane existed sends it no signal, so the first function is the way to learn of it.
    pane->setPendingPicker({[&nav] { return nav.pendingTranscribePicker(); },
                            [&nav](bool pending) { nav.setPendingTranscribePicker(pending); }});
    // The setter signals only a change: a request made while the flag is already true is silent
    // until the flag has gone back to false. Clearing it signals too, so consumePendingPicker is
    // then called with nothing pending.
    QObject::connect(&nav, &MainNavigation::pendingTranscribePickerChanged, pane,
                     [pane](bool) { pane->consumePendingPicker(); });
    // The hint names the combination the global dictation shortcut has now, and follows a change.
    const DictationPane::ShortcutText shortcutText = [] {
        // Looked up at each call rather than stored, so the label is the current one. It captures
        // nothing and can be copied freely into the connection below.
        return GlobalShortcutLabels::text(DictationShortcuts::toggleDictation);
    };
    pane->setShortcutText(shortcutText);
    // With the pane as context, this connection ends when the page is destroyed; otherwise the
    // shared shortcuts would go on calling a deleted pane after the user changed section.
    QObject::connect(&GlobalShortcuts::shared(), &GlobalShortcuts::combinationChanged, pane,
                     [pane, shortcutText](const QString& name) {
                         if (name == DictationShortcuts::toggleDictation)
                             pane->setShortcutText(shortcutText);
                     });
    return pane;
}

} // namespace tirn
