#include "ui/shell/MainWindow.h"

#include "dictation/DictationController.h"
#include "dictation/DictationShortcuts.h"
#include "model/store/ModelContainer.h"
#include "platform/GlobalShortcuts.h"
#include "ui/shell/GlobalShortcutLabels.h"
#include "ui/shell/MainNavigation.h"
#include "ui/shell/RootView.h"
#include "ui/shell/StoreHeldLine.h"
#include "ui/shell/TirnApp.h"
#include "ui/shell/WindowPlacement.h"
#include "ui/update/CheckForUpdatesView.h"

#include <QApplication>
#include <QMenuBar>
#include <QStatusBar>

namespace tirn {

MainWindow::MainWindow(TirnApp* app, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tirn"));
    m_root = new RootView(app->environment(), this);
    setCentralWidget(m_root);
    buildMenus(app);
    showStoreHeld(app->modelContainer());
    resize(1080, 700);
    // The size and place the user left it at, kept as they change.
    m_placement = new WindowPlacement(*this, QString::fromLatin1(WindowPlacement::mainWindowKey));
    setDictationState(app->dictation().state());
    connect(&app->dictation(), &DictationController::stateChanged, this, &MainWindow::setDictationState);
    showGlobalShortcuts();
    connect(&GlobalShortcuts::shared(), &GlobalShortcuts::combinationChanged, this, [this](const QString& name) {
        if (name == DictationShortcuts::toggleDictation || name == DictationShortcuts::transformSelection)
            showGlobalShortcuts();
    });
}

MainWindow::~MainWindow()
{
    // The program's end deletes the window without hiding it first.
    m_placement->keepPending();
}

void MainWindow::showStoreHeld(ModelContainer& container)
{
    // The foot of the window, only while another program holds the store, or what the last run
    // left is still being written: nothing above moves.
    auto* line = new StoreHeldLine(container, this);
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    bar->addWidget(line, 1);
    bar->setVisible(container.heldByAnotherWriter() || container.catchingUpWithEndedRuns());
    connect(line, &StoreHeldLine::needed, bar, &QWidget::setVisible);
}

void MainWindow::showGlobalShortcuts()
{
    // The items start what the global shortcuts start, so they name those combinations; while
    // the grab holds, the key never reaches the window, and when it failed the item answers it.
    m_dictate->setShortcut(GlobalShortcutLabels::sequence(DictationShortcuts::toggleDictation));
    m_correct->setShortcut(GlobalShortcutLabels::sequence(DictationShortcuts::transformSelection));
    setMenuTitle(m_dictate, m_dictate->text(), DictationShortcuts::toggleDictation);
    setMenuTitle(m_correct, m_correct->text(), DictationShortcuts::transformSelection);
}

void MainWindow::setMenuTitle(QAction* action, const QString& title, const QString& shortcutName)
{
    // Qt would write the key sequence its own way ("Meta+Alt+D"); after a tab the menu shows
    // the combination as the pages and the settings name it.
    const QString plain = title.section(QLatin1Char('\t'), 0, 0);
    const std::optional<QString> label = GlobalShortcutLabels::text(shortcutName);
    action->setText(label ? plain + QLatin1Char('\t') + *label : plain);
}

void MainWindow::setDictationState(RecordingState state)
{
    const bool recording = state == RecordingState::recording;
    setMenuTitle(m_dictate, recording ? QStringLiteral("Arrêter la dictée") : QStringLiteral("Dicter"),
                 DictationShortcuts::toggleDictation);
    m_cancel->setEnabled(recording);
}

void MainWindow::buildMenus(TirnApp* app)
{
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&Fichier"));
    m_fileMenu->addAction(new CheckForUpdatesView(app->updater(), m_fileMenu));
    m_fileMenu->addSeparator();
    QAction* newNote = m_fileMenu->addAction(QStringLiteral("Nouvelle note"), app, &TirnApp::newNote);
    newNote->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    QAction* transcribe =
        m_fileMenu->addAction(QStringLiteral("Transcrire un fichier…"), app, &TirnApp::showTranscribeFilePicker);
    transcribe->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    m_fileMenu->addSeparator();
    QAction* close = m_fileMenu->addAction(QStringLiteral("Fermer la fenêtre"), this, &QWidget::close);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    QAction* quit = m_fileMenu->addAction(QStringLiteral("Quitter Tirn"), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    m_dictationMenu = menuBar()->addMenu(QStringLiteral("&Dictée"));
    m_dictate = m_dictationMenu->addAction(QStringLiteral("Dicter"), app, &TirnApp::dictateOrStop);
    m_cancel = m_dictationMenu->addAction(QStringLiteral("Annuler la dictée"), app, &TirnApp::cancelDictation);
    m_cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    // Outside a recording Escape must reach the focused control.
    m_cancel->setEnabled(false);
    m_dictationMenu->addSeparator();
    m_correct = m_dictationMenu->addAction(QStringLiteral("Corriger la sélection"), app, &TirnApp::correctSelection);

    m_viewMenu = menuBar()->addMenu(QStringLiteral("&Présentation"));
    const std::array<std::pair<SidebarSection, Qt::Key>, 4> sections = {{
        {SidebarSection::dictation, Qt::Key_1},
        {SidebarSection::history, Qt::Key_2},
        {SidebarSection::notes, Qt::Key_3},
        {SidebarSection::modes, Qt::Key_4},
    }};
    for (const auto& [section, key] : sections) {
        const SidebarSection target = section;
        QAction* action = m_viewMenu->addAction(sidebar_section::title(section), this,
                                                [target] { MainNavigation::shared().setSelection(target); });
        action->setShortcut(QKeySequence(Qt::CTRL | key));
    }
    QAction* settings = m_viewMenu->addAction(QStringLiteral("Réglages…"), this, [] { TirnApp::showSettings(); });
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_viewMenu->insertSeparator(settings);
}

} // namespace tirn
