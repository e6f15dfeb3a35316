#pragma once

#include "ui/shell/AppEnvironment.h"
#include "ui/shell/SidebarSection.h"

#include <QWidget>

#include <functional>

class QListWidget;
class QSplitter;
class QVBoxLayout;

namespace tirn {

// The process-wide slot holding the action that opens the settings window: empty at
// launch, replaced by the root view each time it comes on screen, kept after its window
// closed.
std::function<void()>& settingsOpener();

// The main window's content: the sidebar of the twelve sections and the page of the
// selected one, which follows MainNavigation::shared(), with the lines that say a settings
// folder refuses what is set (`SettingsWriteNotice`) and a disk refuses the journal of what is
// typed (`UserWritesNotice`) at its foot.
class RootView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumContentWidth = 900;
    static constexpr int minimumContentHeight = 560;
    static constexpr int sidebarMinimumWidth = 190;
    static constexpr int sidebarIdealWidth = 210;
    static constexpr int sidebarMaximumWidth = 260;

    explicit RootView(AppEnvironment environment, QWidget* parent = nullptr);

    QListWidget* sidebar() const { return m_sidebar; }
    // The page of the section selected last (on screen from the turn after it was made).
    QWidget* currentPage() const { return m_page; }
    // The section whose page is on screen.
    SidebarSection shownSection() const { return m_shown; }

Q_SIGNALS:
    // The root view came on screen: the first show, and each show after its window was closed.
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showSection(SidebarSection section);
    void putOnScreen(QWidget* page, SidebarSection section);
    void runAppearAction();

    AppEnvironment m_environment;
    QSplitter* m_splitter = nullptr;
    QListWidget* m_sidebar = nullptr;
    QWidget* m_detail = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    QWidget* m_page = nullptr;
    SidebarSection m_made = SidebarSection::dictation;  // the section of `m_page`
    SidebarSection m_shown = SidebarSection::dictation; // the section whose page is on screen
    bool m_onScreen = false;
};

} // namespace tirn
