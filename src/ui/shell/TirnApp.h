#pragma once

#include "base/Expected.h"
#include "ui/shell/AppEnvironment.h"
#include "ui/shell/MainWindowAppearance.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>

namespace tirn {

class AppInstanceGuard;
class CloudMirror;
class RecorderHUDOverlay;

class ConsentDialogPrompter;
class ControllerDictationControls;
class ControllerMenuBarDictation;
class DictationController;
class TrayMenuContent;
class MainWindow;
class ModelContainer;
class ModelContext;
class DictationTransformer;
class FirstFrameGate;
class LearningService;
class LeftMarksNotice;
class NoteAIRequests;
class NoteRuns;
class PaintHold;
class Services;
class SettingsRefusalAlert;
class SettingsWindow;
class ShortcutEscapeKeyMonitor;
class SoftwareUpdater;
class UpdateCheckPresenter;
class TrayIcon;
class UserWritesAlert;

// The application object: its start-up opens the store and wires the run's services in a
// fixed order; it then owns the scenes (the main window "main", the settings window and the
// tray icon) and the commands they share. One per process, on the main thread.
class TirnApp : public QObject {
    Q_OBJECT
public:
    // Runs the start-up. Fails only when the store cannot be opened, with the report
    // "Tirn ne peut pas ouvrir ses données : " and the error; the other store is never tried.
    static Expected<std::unique_ptr<TirnApp>, QString> start();
    ~TirnApp() override;

    // The running application; null before `start` and after it ended.
    static TirnApp* instance();

    ModelContainer& modelContainer() { return *m_container; }
    ModelContext& mainContext();
    // Whether this run opened the synced store (chosen once per run).
    static bool openedSyncedStore();
    const AppEnvironment& environment() const { return m_environment; }
    SoftwareUpdater& updater() const { return *m_updater; }
    // The run's one dictation controller.
    DictationController& dictation() const;
    // The services of the run, built by the start-up.
    Services& services() const { return *m_services; }
    // What each appearance of the main window runs.
    MainWindowAppearance& appearance() { return m_appearance; }
    // Asks the user before dictations first go to an outside vendor; installed for the run.
    ConsentDialogPrompter& consentPrompter() const { return *m_consentPrompter; }

    // Shows the scenes of a launch: the tray icon, and the main window.
    void presentScenes();
    // Ends the run once its event loop has stopped ("Quitter Tirn", a signal), before `RunEnd`'s
    // deadline: the windows leave the screen, a dictation being recorded waits in the offline
    // queue, and a long pass that holds the store's saves stops at its next page so that they
    // are made; last, the settings files take what was set.
    // The objects go afterwards, with the application. False when the pass kept the store past
    // the bound and its held saves were lost, or a setting could not be written (logged): the
    // run did not end whole. Called again while it runs (the display went away meanwhile, and the
    // run ends without it from there), it waits for the dictation's end already under way.
    bool endRun();
    // Opens the main window (anew when it was closed, un-minimised when it was minimised) and
    // brings it to the front.
    MainWindow* showMainWindow();
    // A later launch of the program brings the main window forward: at once, or, during a
    // dictation, once its text has been delivered.
    void answerLaterLaunches(AppInstanceGuard& guard);
    MainWindow* mainWindow() const;
    SettingsWindow* settingsWindow() const;
    TrayIcon* trayIcon() const { return m_tray.get(); }
    // The tray icon's menu; null before `presentScenes`.
    TrayMenuContent* menuBarContent() const { return m_menuContent.get(); }

    // Brings the settings window to the front.
    static void showSettings();

    // Commands of the main window's menus.
    void newNote();
    void showTranscribeFilePicker();
    // "Dicter" while idle or finished, "Arrêter la dictée" while recording.
    void dictateOrStop();
    void cancelDictation();
    void correctSelection();

    // The instruction of "Corriger la sélection" and of the transform shortcut.
    static QString correctionInstruction();

private:
    TirnApp();
    Expected<void, QString> runStartup();
    void openSettingsWindow();
    void mainWindowDidAppear();
    void didFinishLaunching();
    void mirrorInterfaceLanguage();
    void wireShortcuts();
    void reportShortcutUnavailable(const QString& message);
    // At the end: the dictation, the clipboard, the store's held saves (false when those were
    // lost) and the passes still waiting for their turn at the store.
    bool endTheRunsWork();
    // Stops a dictation being recorded, once for the run; every call waits for that end.
    void endTheDictation();
    // At the end: the search copies that typing in long texts left for later.
    void foldTypedTexts();

    std::unique_ptr<SettingsRefusalAlert> m_settingsRefusals;
    std::unique_ptr<LeftMarksNotice> m_leftMarks;
    std::unique_ptr<UserWritesAlert> m_userWritesAlert;
    MainWindowAppearance m_appearance;
    QSet<QString> m_reportedShortcutFailures;
    bool m_mainWindowAfterDictation = false;
    SoftwareUpdater* m_updater = nullptr;
    UpdateCheckPresenter* m_updatePresenter = nullptr;
    FirstFrameGate* m_firstFrame = nullptr;
    // The windows' drawing while a dictation's text is handed to the program in front.
    PaintHold* m_paintHold = nullptr;
    ModelContainer* m_container = nullptr;
    // Whether the dictation's end is over; none until it has begun.
    std::shared_ptr<bool> m_dictationEnded;
    AppEnvironment m_environment;
    // Declared before the controller, so they outlive it.
    std::unique_ptr<ConsentDialogPrompter> m_consentPrompter;
    std::unique_ptr<RecorderHUDOverlay> m_overlay;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<CloudMirror> m_cloudMirror; // on the synced store only
    // Borrow the controller's language-model client: they go before the services.
    std::unique_ptr<DictationTransformer> m_transformer;
    std::unique_ptr<LearningService> m_learning;
    std::unique_ptr<NoteRuns> m_noteRuns;
    std::unique_ptr<NoteAIRequests> m_noteAI;
    std::unique_ptr<ShortcutEscapeKeyMonitor> m_escape;
    std::unique_ptr<ControllerDictationControls> m_controls;
    std::unique_ptr<ControllerMenuBarDictation> m_menuDictation;
    std::unique_ptr<TrayMenuContent> m_menuContent;
    std::unique_ptr<TrayIcon> m_tray;
    QPointer<MainWindow> m_mainWindow;
    QPointer<SettingsWindow> m_settingsWindow;
};

} // namespace tirn
