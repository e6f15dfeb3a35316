#pragma once

#include "model/RecordingState.h"

#include <QMainWindow>

class QAction;
class QMenu;

namespace tirn {

class ModelContainer;
class RootView;
class TirnApp;
class WindowPlacement;

// The main window ("main"): the root view with its sidebar, and the menus of the
// application's commands. It is deleted when closed; opening it again builds a new one.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(TirnApp* app, QWidget* parent = nullptr);
    ~MainWindow() override;

    RootView* rootView() const { return m_root; }
    QMenu* fileMenu() const { return m_fileMenu; }
    QMenu* dictationMenu() const { return m_dictationMenu; }
    QMenu* viewMenu() const { return m_viewMenu; }
    QAction* dictateAction() const { return m_dictate; }
    QAction* cancelAction() const { return m_cancel; }
    QAction* correctAction() const { return m_correct; }

    // "Dicter" becomes "Arrêter la dictée", and the cancel command works, only while recording.
    void setDictationState(RecordingState state);

private:
    void buildMenus(TirnApp* app);
    void showGlobalShortcuts();
    void showStoreHeld(ModelContainer& container);
    // The item's title, then a tab and the combination's label when the shortcut has one.
    static void setMenuTitle(QAction* action, const QString& title, const QString& shortcutName);

    RootView* m_root = nullptr;
    WindowPlacement* m_placement = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_dictationMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QAction* m_dictate = nullptr;
    QAction* m_cancel = nullptr;
    QAction* m_correct = nullptr;
};

} // namespace tirn
