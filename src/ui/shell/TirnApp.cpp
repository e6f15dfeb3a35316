#include "ui/shell/TirnApp.h"

#include "ai/CategorizationManager.h"
#include "ai/DictationTransformer.h"
#include "ai/LanguageModelClient.h"
#include "ai/LearningService.h"
#include "backup/CloudMigratorPendingSend.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/DeviceModel.h"
#include "base/Localization.h"
#include "base/NotificationCenter.h"
#include "base/SettingsSuite.h"
#include "base/WorkerPool.h"
#include "core/FeedSoftwareUpdater.h"
#include "core/LogUploader.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"
#include "core/UsageTracker.h"
#include "dictation/AppModeTriggers.h"
#include "dictation/ControllerDictationControls.h"
#include "dictation/DictationController.h"
#include "dictation/DictationShortcuts.h"
#include "dictation/InterruptedDictations.h"
#include "dictation/ModeChoice.h"
#include "dictation/NoteAIRequests.h"
#include "dictation/NoteRuns.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "dictation/PrimaryShortcutHandler.h"
#include "dictation/RetentionPurge.h"
#include "dictation/ShortcutEscapeKeyMonitor.h"
#include "model/Note.h"
#include "model/TranscriptionMode.h"
#include "model/journal/UserWriteJournal.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "phonelink/PhoneLinkReceiver.h"
#include "platform/AppInstanceGuard.h"
#include "platform/DesktopNotifications.h"
#include "platform/DisplayLoss.h"
#include "platform/GlobalShortcuts.h"
#include "platform/PlatformLoader.h"
#include "platform/SystemSounds.h"
#include "platform/WidgetCenter.h"
#include "speech/CloudEndpoints.h"
#include "speech/DictationAudioArchive.h"
#include "speech/local/LocalModelAutoDownloader.h"
#include "stats/DatabaseMaintenance.h"
#include "stats/DuplicateStatPurge.h"
#include "sync/CloudMirror.h"
#include "sync/CloudSettingsSync.h"
#include "sync/CloudSyncStatus.h"
#include "sync/DuplicateMerge.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"
#include "ui/common/AIModelOverrideMenu.h"
#include "ui/common/AccessibleNames.h"
#include "ui/common/ElidedPickerStyle.h"
#include "ui/common/FileDialogState.h"
#include "ui/common/OwnWindows.h"
#include "ui/common/PaintHold.h"
#include "ui/common/PickerWheelGuard.h"
#include "ui/common/ScrollAreaFocus.h"
#include "ui/common/SheetBounds.h"
#include "ui/common/SymbolIcons.h"
#include "ui/common/TabKeyFocus.h"
#include "ui/common/VerbatimLabels.h"
#include "ui/consent/ConsentDialogPrompter.h"
#include "ui/overlay/RecorderHUDOverlay.h"
#include "ui/phonelink/HelperDesktopBinding.h"
#include "ui/settings/AppIconSection.h"
#include "ui/shell/FirstFrameGate.h"
#include "ui/shell/LeftMarksNotice.h"
#include "ui/shell/MainNavigation.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/RootView.h"
#include "ui/shell/Services.h"
#include "ui/shell/SettingsRefusalAlert.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/SyncStartup.h"
#include "ui/shell/TrayIcon.h"
#include "ui/shell/UserWritesAlert.h"
#include "ui/tray/ControllerMenuBarDictation.h"
#include "ui/tray/TrayMenuContent.h"
#include "ui/update/UpdateCheckPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

namespace tirn {

namespace {

TirnApp* s_instance = nullptr;

const QString startTag = QStringLiteral("APP");

// One line per start-up step, so the log shows the order in which the run was wired.
void step(const QString& what)
{
    debugLog(QStringLiteral("APP démarrage — ") + what, startTag);
}

QCoro::Task<> uploadLogIfDue(LogUploader* uploader)
{
    co_await uploader->runIfDue(false);
}

QCoro::Task<> recoverInterruptedDictations(OfflineTranscriptionQueue* queue)
{
    QCoro::Task<int> recovering = InterruptedDictations::recover(*queue);
    co_await recovering;
}

} // namespace

TirnApp::TirnApp() = default;

TirnApp::~TirnApp()
{
    // Uninstalled first, while the services are whole: a question it still shows is answered "no", and whoever
    // waits behind it gets the default, which declines, rather than a dangling prompter.
    if (m_consentPrompter && &ConsentPrompter::current() == m_consentPrompter.get())
        ConsentPrompter::setCurrent(nullptr);
    m_consentPrompter.reset();
    // The services keep plain pointers to the main context: they must let go first.
    if (m_services) {
        m_services->usage.setModelContext(nullptr);
        m_services->categorization.setModelContext(nullptr);
        m_services->categorization.setClaude(nullptr);
    }
    // The process-wide shortcut handler and power mode outlive this run's controller.
    if (PrimaryShortcutHandler::shared().dictation() == m_controls.get())
        PrimaryShortcutHandler::shared().setDictation(nullptr);
    AppModeTriggers::shared().onTrigger = [](const QUuid&) {};
    delete m_settingsWindow.data();
    delete m_mainWindow.data();
    m_tray.reset();
    m_menuContent.reset();
    m_menuDictation.reset();
    if (m_services)
        m_services->dictation->setEscapeKeyMonitor(nullptr);
    // A move still sending its copy ends with the run; the next launch moves again.
    CloudMigratorPendingSend::drop();
    if (s_instance == this)
        s_instance = nullptr;
}

TirnApp* TirnApp::instance()
{
    return s_instance;
}

DictationController& TirnApp::dictation() const
{
    return *m_services->dictation;
}

MainWindow* TirnApp::mainWindow() const
{
    return m_mainWindow.data();
}

SettingsWindow* TirnApp::settingsWindow() const
{
    return m_settingsWindow.data();
}

ModelContext& TirnApp::mainContext()
{
    return m_container->mainContext();
}

bool TirnApp::openedSyncedStore()
{
    return ModelStore::sharedIsMigrated();
}

QString TirnApp::correctionInstruction()
{
    return QStringLiteral("Corrige l'orthographe, la grammaire et la ponctuation. Ne change ni le sens ni le ton.");
}

namespace {

QCoro::Task<> maintainThen(ModelContext& context, QPointer<QObject> owner, std::function<void()> next)
{
    co_await DatabaseMaintenance::runDuePass(context);
    if (owner)
        next();
}

} // namespace

Expected<std::unique_ptr<TirnApp>, QString> TirnApp::start()
{
    SymbolIcons::ensureResources();
    // Rules every screen keeps, those opened later included.
    PickerWheelGuard::install();
    VerbatimLabels::install();
    ElidedPickerStyle::install();
    AccessibleNames::install();
    TabKeyFocus::install();
    SheetBounds::install();
    ScrollAreaFocus::install();
    FileDialogState::install();
    std::unique_ptr<TirnApp> app(new TirnApp);
    s_instance = app.get();
    auto started = app->runStartup();
    if (!started) {
        s_instance = nullptr;
        return unexpected(started.error());
    }
    return app;
}

Expected<void, QString> TirnApp::runStartup()
{
    // This computer's name is read from its files once, on a worker, long before the first
    // record is stamped with it.
    workerPool().start([] { (void)DeviceModel::computerName(); });
    // The session's platform layers are chosen (and the choice logged) before anything uses them.
    PlatformLoader& platform = PlatformLoader::shared();
    // Settings that cannot be written are said to be, once, from the first one on; so are an
    // import the last run's end undid and an export it left unwritten.
    m_settingsRefusals = std::make_unique<SettingsRefusalAlert>(platform.makeDesktopNotifications());
    m_leftMarks = std::make_unique<LeftMarksNotice>(platform.makeDesktopNotifications());
    // The vendors' addresses the environment moves, before any client takes them.
    CloudEndpoints::applyEnvironment();

    // 1. Updates: the release feed is only read when the user asks (update command).
    const std::function<SoftwareUpdater*(QObject*)> feedUpdater = [](QObject* parent) -> SoftwareUpdater* {
        auto* updater = FeedSoftwareUpdater::createForBuild(parent);
        updater->start();
        return updater;
    };
    m_updater = platform.makeSoftwareUpdater(this, feedUpdater);
    m_updatePresenter = new UpdateCheckPresenter(*m_updater, this);
    step(QStringLiteral("contrôleur de mise à jour"));

    // What reads the whole history waits for the window's first frame, or at most this long.
    m_firstFrame = new FirstFrameGate(std::chrono::seconds(2), this);

    // 2. The store, chosen once for the run by the migration flag.
    auto opened = ModelStore::openShared();
    if (!opened)
        return unexpected(ModelStore::fatalMessage(opened.error()));
    m_container = *opened;
    // A disk that refuses the journal of what the user types is said at once, and in the main window
    // for as long as it lasts.
    if (UserWriteJournal* journal = m_container->userWrites())
        m_userWritesAlert = std::make_unique<UserWritesAlert>(*journal, platform.makeDesktopNotifications());
    m_environment.userWritesAlert = m_userWritesAlert.get();
    step(openedSyncedStore() ? QStringLiteral("magasin iCloud ouvert") : QStringLiteral("magasin local ouvert"));
    ModelContext& context = m_container->mainContext();
    m_environment.modelContext = &context;
    m_environment.openSettings = [this] { openSettingsWindow(); };

    // Before anything can send a dictation out (the controller, the offline queue), the
    // user's consent must have a way to be asked; without it every vendor reads as refused.
    m_consentPrompter = std::make_unique<ConsentDialogPrompter>();
    m_consentPrompter->setFrontmost(&platform.frontmostApplication());
    ConsentPrompter::setCurrent(m_consentPrompter.get());

    // 3. The one dictation controller.
    m_services = std::make_unique<Services>(platform);
    DictationController* dictation = m_services->dictation.get();
    dictation->setModelContext(&context);
    m_overlay =
        std::make_unique<RecorderHUDOverlay>(&platform.frontmostApplication(), [this] { openSettingsWindow(); });
    dictation->setOverlay(m_overlay.get());
    m_environment.dictation = dictation;
    m_transformer = std::make_unique<DictationTransformer>(m_services->claude(), context);
    m_learning = std::make_unique<LearningService>(m_services->claude(), context);
    m_environment.transformer = m_transformer.get();
    m_environment.learning = m_learning.get();
    m_noteRuns = std::make_unique<NoteRuns>(*dictation, context);
    m_environment.noteRuns = m_noteRuns.get();
    m_noteAI = std::make_unique<NoteAIRequests>(*dictation, context, *m_noteRuns);
    m_environment.noteAI = m_noteAI.get();
    m_environment.offlineQueue = &m_services->offlineQueue;
    dictation->setPrewarm([](const TranscriptionMode& mode) {
        LocalModelAutoDownloader::shared().prewarm(mode, LocalModelAutoDownloader::Priority::userInitiated);
    });
    // A text meant for the window the user dictates into is only copied while one of ours is in
    // front: pasted there, it would land in one of our screens.
    dictation->setOwnWindowCheck(&OwnWindows::haveFocus);
    dictation->setAutoSendCheck(
        [](const QString& modeID) { return AppModeTriggers::shared().autoSendModeIDs.contains(modeID); });
    m_escape = std::make_unique<ShortcutEscapeKeyMonitor>(DictationShortcuts::shared());
    dictation->setEscapeKeyMonitor(m_escape.get());
    m_controls = std::make_unique<ControllerDictationControls>(*dictation);
    wireShortcuts();
    // The keys are grabbed now rather than when the window appears: a press made during the rest
    // of the start-up waits for the event loop and then counts.
    m_appearance.registerNamedShortcutsOnce();
    connect(&GlobalShortcuts::shared(), &GlobalShortcuts::shortcutUnavailable, this,
            [this](const QString&, const QString& message) { reportShortcutUnavailable(message); });
    step(QStringLiteral("contrôleur de dictée"));

    // 4. Retention.
    startDetached(purgeExpired(context));
    startDetached(purgeExpiredNotes(context));
    purgeTrashedPrompts(context);
    // Recordings an earlier version kept where every local user could read them move into
    // the private archive folder, off the user interface's thread.
    workerPool().start([] { DictationAudioArchive::migrateLegacyFolderOnce(); });
    step(QStringLiteral("purges de rétention"));

    // 5. Every billed call books its usage in the main context.
    m_services->usage.setModelContext(&context);
    step(QStringLiteral("contexte d'usage"));

    // 6-8. The key backup and the document sync get the store; the settings mirror starts at
    // every launch: it observes even with the switch off.
    SyncStartup::wireDocumentSync(context);
    CloudSettingsSync::shared().start();
    step(QStringLiteral("miroir des réglages"));

    // 9. The synced store is mirrored through the sync folder, its steps followed.
    if (openedSyncedStore()) {
        CloudSyncStatus::shared().start();
        m_cloudMirror = std::make_unique<CloudMirror>(*m_container, SyncFolder::standard(),
                                                      SyncFolderDocuments::deviceID(), CloudMirror::runTiming());
        // The totals follow what another computer's dictations bring, as they follow ours.
        const auto refreshStatistics = [](ModelContainer& container) { StatsSnapshot::requestRefresh(container); };
        m_cloudMirror->setStatisticsRefresh(refreshStatistics);
        m_cloudMirror->start();
        // Mirroring leaves copies of records behind: each import is followed by a merge.
        DuplicateMerge::setStatisticsRefresh(refreshStatistics);
        connect(&NotificationCenter::instance(), &NotificationCenter::posted, this,
                [&context](const QString& name, const QVariantMap&) {
                    if (name == NotificationCenter::cloudKitImportSucceeded)
                        DuplicateMerge::scheduleAfterImport(context);
                });
        step(QStringLiteral("suivi de la synchro iCloud"));
        // What the older store gained after the move is merged once the run has settled.
        QTimer::singleShot(3000, this, [&context] {
            launchDetached(qApp, [&context] { return SyncStartup::drainThenMerge(context); });
        });
    }

    // 10-12. Background start-up tasks: a document sync pass, then the download of the
    // modes' missing on-device models.
    launchDetached(qApp, [&context] { return DuplicateStatPurge::runSingleFlight(context); });
    if (SyncStartup::syncOn()) {
        launchDetached(qApp, [] { return SyncStartup::syncThenDownloadModels(); });
        step(QStringLiteral("téléchargement des modèles manquants lancé"));
    }
    LocalModelAutoDownloader::shared().prewarmActiveMode(context, LocalModelAutoDownloader::Priority::utility);
    // A live mode's recogniser belongs to the controller.
    m_services->dictation->prewarmActiveMode();
    step(QStringLiteral("préchauffage du mode actif"));

    // 13. Observers: did finish launching, settings did sync, did become active.
    QTimer::singleShot(0, this, [this] { didFinishLaunching(); });
    connect(&NotificationCenter::instance(), &NotificationCenter::posted, this,
            [](const QString& name, const QVariantMap&) {
                if (name != NotificationCenter::cloudSettingsDidSync)
                    return;
                debugLog(QStringLiteral("APP réglages synchronisés"), startTag);
                AppIconSection::adoptSharedIcon();
                AppIconSection::rotateIfDue();
            });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        // On X11 the program becomes active when one of its windows takes the focus from
        // another program's. The pass starts before the adoption check.
        if (SyncStartup::syncOn())
            startDetached(SyncFolderDocuments::shared().syncNow());
        SyncStartup::adoptIfNeeded(m_container, this);
    });
    step(QStringLiteral("observateurs"));

    // 14. Widget totals, read over the whole history once the window is on screen, and again
    // once the rows of an earlier version have their derived values.
    const auto refreshTotals = [&context] { StatsSnapshot::requestRefresh(context.container()); };
    m_firstFrame->whenOpen(refreshTotals);
    connect(m_container, &ModelContainer::upgraded, this, refreshTotals);
    step(QStringLiteral("statistiques du widget"));

    // 15. Log upload when due, then every hour.
    launchDetached(&LogUploader::shared(), [] { return uploadLogIfDue(&LogUploader::shared()); });
    LogUploader::shared().start();
    step(QStringLiteral("envoi du journal"));

    // 16. The widgets read the interface language from the application group.
    mirrorInterfaceLanguage();
    step(QStringLiteral("langue de l'interface"));

    // 17. Offline queue, on the controller's own services; a dictation waiting for a key goes
    // as soon as the key is saved.
    m_services->offlineQueue.watchKeys(m_services->vault());
    // Both judge by what the store holds (a dictation an earlier run kept is not queued again):
    // while what runs that ended left is still on its way into it, they wait for it.
    const auto startTheQueue = [this, store = &context] {
        m_services->offlineQueue.start(&m_services->transcription(), &m_services->claude(), store);
        // The recordings of dictations that an earlier run ended in the middle of wait there
        // for the user's "Relancer".
        launchDetached(this, [queue = &m_services->offlineQueue] { return recoverInterruptedDictations(queue); });
    };
    if (m_container->catchingUpWithEndedRuns())
        connect(m_container, &ModelContainer::caughtUpWithEndedRuns, this, startTheQueue, Qt::SingleShotConnection);
    else
        startTheQueue();
    step(QStringLiteral("file hors ligne"));

    // 18. Categorisation of saved dictations.
    m_services->categorization.setClaude(&m_services->claude());
    m_services->categorization.setModelContext(&context);
    step(QStringLiteral("catégorisation"));

    // 19. Power mode selects a mode only; it starts no dictation.
    AppModeTriggers::shared().onTrigger = selectModeInController(*m_controls, context);
    AppModeTriggers::shared().startObserving();
    step(QStringLiteral("déclencheurs de modes"));

    step(QStringLiteral("terminé"));
    return {};
}

void TirnApp::wireShortcuts()
{
    m_appearance.everyAppearance = [this] {
        m_services->dictation->setModelContext(&mainContext());
        PrimaryShortcutHandler::shared().setDictation(m_controls.get());
        DictationShortcuts::shared().registerAllModeShortcuts(mainContext());
    };
    // The shortcut service calls every handler it was given, so these are given once per run.
    m_appearance.registerNamedShortcuts = [this] {
        DictationShortcuts::shared().installHandlers(*m_controls, mainContext(), [this] { correctSelection(); });
    };
}

void TirnApp::reportShortcutUnavailable(const QString& message)
{
    debugLog(QStringLiteral("APP raccourci indisponible — ") + message, startTag);
    // Without its display, nothing is shown: the run is ending.
    if (DisplayLoss::happened())
        return;
    // Every grab fails at once when there is no X11 session: one notice per distinct text.
    if (m_reportedShortcutFailures.contains(message))
        return;
    m_reportedShortcutFailures.insert(message);
    const QString title = L("Raccourci indisponible");
    if (m_tray && m_tray->isAvailable()) {
        m_tray->systemTrayIcon()->showMessage(title, message, QSystemTrayIcon::Warning);
        return;
    }
    // Without a tray: a notice that does not take the focus from the window being typed in.
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, m_mainWindow.data());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void TirnApp::mirrorInterfaceLanguage()
{
    const auto choice = SettingsSuite::standard().string(QStringLiteral("murmelbrook.appLanguageChoice"));
    if (!choice || SharedDefaults::string(SharedDefaultsKey::appLanguageChoice) == choice)
        return;
    SharedDefaults::setString(choice, SharedDefaultsKey::appLanguageChoice);
    WidgetCenter::shared().reloadAllTimelines();
}

void TirnApp::didFinishLaunching()
{
    debugLog(QStringLiteral("APP lancement terminé"), startTag);
    // A first run has its mode before any dictation, once the window is up.
    ModeChoice::ensureDefaultMode(mainContext());
    // The stored icon is applied once whatever the first two did.
    AppIconSection::adoptSharedIcon();
    AppIconSection::rotateIfDue();
    app_icon::applyDockIcon();
    // The adoption check stays idle while a full pass is due, so it waits for the pass.
    m_firstFrame->whenOpen([this] {
        const QPointer<TirnApp> app(this);
        launchDetached(this, [app, &context = mainContext()] {
            return maintainThen(context, QPointer<QObject>(app.data()), [app] {
                if (app)
                    SyncStartup::adoptIfNeeded(&app->modelContainer(), app);
            });
        });
    });
    PhoneLinkReceiver& helper = PhoneLinkReceiver::shared();
    helper.setDesktop(HelperDesktopBinding::shared());
    if (helper.isEnabled())
        helper.startListener();
}

void TirnApp::presentScenes()
{
    m_tray = std::make_unique<TrayIcon>(this);
    m_menuDictation = std::make_unique<ControllerMenuBarDictation>(*m_services->dictation);
    TrayMenuContent::Actions actions;
    actions.openMainWindow = [this] { showMainWindow(); };
    actions.openSettings = [] { TirnApp::showSettings(); };
    actions.modelOverrideMenu = [this](QWidget* parent) -> QMenu* {
        return new AIModelOverrideMenu(m_services->dictation->vault(), parent);
    };
    m_menuContent = std::make_unique<TrayMenuContent>(*m_menuDictation, mainContext(), *m_updater, actions);
    m_tray->setMenu(m_menuContent->menu());
    m_menuContent->setTextsAsShown(m_tray->hostDrawsTheMenu());
    connect(m_tray.get(), &TrayIcon::hostDrawsTheMenuChanged, m_menuContent.get(), &TrayMenuContent::setTextsAsShown);
    m_tray->setRecording(m_services->dictation->state() == RecordingState::recording);
    connect(m_services->dictation.get(), &DictationController::stateChanged, m_tray.get(),
            [tray = m_tray.get()](RecordingState state) { tray->setRecording(state == RecordingState::recording); });
    // A paste's text goes to the program in front without our windows' drawing competing with it,
    // for as long as the screens say nothing of the paste.
    m_paintHold = new PaintHold(DictationController::pastingNoticeDelay, this);
    connect(m_services->dictation.get(), &DictationController::handingOver, m_paintHold,
            [hold = m_paintHold](bool underWay) { underWay ? hold->hold() : hold->release(); });
    // Without a tray, the main window is the only way back in: closing it quits. The tray host
    // may come after us or go away during the run.
    QApplication::setQuitOnLastWindowClosed(!m_tray->isAvailable());
    connect(m_tray.get(), &TrayIcon::availabilityChanged, this, [](bool available) {
        debugLog(available ? QStringLiteral("APP icône de la barre des tâches affichée")
                           : QStringLiteral("APP barre des tâches absente"),
                 startTag);
        QApplication::setQuitOnLastWindowClosed(!available);
    });
    showMainWindow();
    m_firstFrame->watch(m_mainWindow);
}

MainWindow* TirnApp::showMainWindow()
{
    if (!m_mainWindow) {
        m_mainWindow = new MainWindow(this);
        connect(m_mainWindow->rootView(), &RootView::appeared, this, [this] { mainWindowDidAppear(); });
    }
    // A minimised window is already "shown": without this, a second launch or the tray would
    // leave it in the task bar.
    if (m_mainWindow->isMinimized())
        m_mainWindow->setWindowState(m_mainWindow->windowState() & ~Qt::WindowMinimized);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
    return m_mainWindow;
}

void TirnApp::answerLaterLaunches(AppInstanceGuard& guard)
{
    connect(&guard, &AppInstanceGuard::activationRequested, this, [this] {
        debugLog(QStringLiteral("APP fenêtre principale demandée par un nouveau lancement"), startTag);
        // A dictation on its way to the user's window: taking the focus now would send its text
        // into ours. The window comes forward once the text has gone where it was meant to.
        if (!isIdleOrFinished(dictation().state())) {
            debugLog(QStringLiteral("APP fenêtre principale montrée à la fin de la dictée en cours"), startTag);
            m_mainWindowAfterDictation = true;
            return;
        }
        showMainWindow();
    });
    connect(&dictation(), &DictationController::stateChanged, this, [this](RecordingState state) {
        if (m_mainWindowAfterDictation && isIdleOrFinished(state)) {
            m_mainWindowAfterDictation = false;
            showMainWindow();
        }
    });
}

void TirnApp::mainWindowDidAppear()
{
    m_appearance.appeared();
}

} // namespace tirn
