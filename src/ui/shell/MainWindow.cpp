#include "ui/shell/MainWindow.h"

#include "dictation/MacDictationController.h"
#include "dictation/MacShortcuts.h"
#include "platform/GlobalShortcuts.h"
#include "ui/shell/GlobalShortcutLabels.h"
#include "ui/shell/MacNavigation.h"
#include "ui/shell/MacRootView.h"
#include "ui/shell/TirnMacApp.h"
#include "ui/update/CheckForUpdatesView.h"

#include <QApplication>
#include <QMenuBar>

namespace tirn {

MainWindow::MainWindow(TirnMacApp* app, QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tirn"));
    m_root = new MacRootView(app->environment(), this);
    setCentralWidget(m_root);
    buildMenus(app);
    resize(1080, 700);
    setDictationState(app->dictation().state());
    connect(&app->dictation(), &MacDictationController::stateChanged, this, &MainWindow::setDictationState);
    showGlobalShortcuts();
    connect(&GlobalShortcuts::shared(), &GlobalShortcuts::combinationChanged, this, [this](const QString& name) {
        if (name == MacShortcuts::toggleDictation || name == MacShortcuts::transformSelection)
            showGlobalShortcuts();
    });
}

void MainWindow::showGlobalShortcuts()
{
    // The items start what the global shortcuts start, so they name those combinations; while
    // the grab holds, the key never reaches the window, and when it failed the item answers it.
    m_dictate->setShortcut(GlobalShortcutLabels::sequence(MacShortcuts::toggleDictation));
    m_correct->setShortcut(GlobalShortcutLabels::sequence(MacShortcuts::transformSelection));
    setMenuTitle(m_dictate, m_dictate->text(), MacShortcuts::toggleDictation);
    setMenuTitle(m_correct, m_correct->text(), MacShortcuts::transformSelection);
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
                 MacShortcuts::toggleDictation);
    m_cancel->setEnabled(recording);
}

void MainWindow::buildMenus(TirnMacApp* app)
{
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&Fichier"));
    m_fileMenu->addAction(new CheckForUpdatesView(app->updater(), m_fileMenu));
    m_fileMenu->addSeparator();
    QAction* newNote = m_fileMenu->addAction(QStringLiteral("Nouvelle note"), app, &TirnMacApp::newNote);
    newNote->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    QAction* transcribe =
        m_fileMenu->addAction(QStringLiteral("Transcrire un fichier…"), app, &TirnMacApp::showTranscribeFilePicker);
    transcribe->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    m_fileMenu->addSeparator();
    QAction* close = m_fileMenu->addAction(QStringLiteral("Fermer la fenêtre"), this, &QWidget::close);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    QAction* quit = m_fileMenu->addAction(QStringLiteral("Quitter Tirn"), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    m_dictationMenu = menuBar()->addMenu(QStringLiteral("&Dictée"));
    m_dictate = m_dictationMenu->addAction(QStringLiteral("Dicter"), app, &TirnMacApp::dictateOrStop);
    m_cancel = m_dictationMenu->addAction(QStringLiteral("Annuler la dictée"), app, &TirnMacApp::cancelDictation);
    m_cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    // Outside a recording Escape must reach the focused control.
    m_cancel->setEnabled(false);
    m_dictationMenu->addSeparator();
    m_correct = m_dictationMenu->addAction(QStringLiteral("Corriger la sélection"), app, &TirnMacApp::correctSelection);

    m_viewMenu = menuBar()->addMenu(QStringLiteral("&Présentation"));
    const std::array<std::pair<MacSection, Qt::Key>, 4> sections = {{
        {MacSection::dictation, Qt::Key_1},
        {MacSection::history, Qt::Key_2},
        {MacSection::notes, Qt::Key_3},
        {MacSection::modes, Qt::Key_4},
    }};
    for (const auto& [section, key] : sections) {
        const MacSection target = section;
        QAction* action = m_viewMenu->addAction(mac_section::title(section), this,
                                                [target] { MacNavigation::shared().setSelection(target); });
        action->setShortcut(QKeySequence(Qt::CTRL | key));
    }
    QAction* settings = m_viewMenu->addAction(QStringLiteral("Réglages…"), this, [] { TirnMacApp::showSettings(); });
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_viewMenu->insertSeparator(settings);
}

} // namespace tirn
