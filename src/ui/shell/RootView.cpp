#include "ui/shell/RootView.h"

#include "base/MemoryRelease.h"
#include "ui/common/SymbolIcons.h"
#include "ui/settings/SettingsWriteNotice.h"
#include "ui/shell/MainNavigation.h"
#include "ui/shell/SectionPages.h"
#include "ui/shell/UserWritesNotice.h"

#include <QListWidget>
#include <QPointer>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace tirn {

std::function<void()>& settingsOpener()
{
    static std::function<void()> opener;
    return opener;
}

RootView::RootView(AppEnvironment environment, QWidget* parent) : QWidget(parent), m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("rootView"));
    setMinimumSize(minimumContentWidth, minimumContentHeight);

    m_sidebar = new QListWidget(this);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setAccessibleName(QStringLiteral("Sections"));
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setIconSize(QSize(18, 18));
    m_sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_sidebar->setMaximumWidth(sidebarMaximumWidth);
    m_sidebar->setStyleSheet(QStringLiteral(
        "QListWidget#sidebar { background: palette(alternate-base); padding: 10px 8px; outline: 0; }"
        "QListWidget#sidebar::item { padding: 5px 8px; margin: 1px 0; border-radius: 6px; }"
        "QListWidget#sidebar::item:hover:!selected { background: palette(midlight); }"
        "QListWidget#sidebar::item:selected { background: palette(highlight); color: palette(highlighted-text); }"));
    for (const SidebarSection section : sidebar_section::allCases()) {
        auto* item = new QListWidgetItem(SymbolIcons::icon(sidebar_section::systemImage(section)),
                                         sidebar_section::title(section));
        item->setData(Qt::UserRole, sidebar_section::rawValue(section));
        item->setSizeHint(QSize(0, 32));
        m_sidebar->addItem(item);
    }

    m_detail = new QWidget(this);
    m_detail->setObjectName(QStringLiteral("detail"));
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);
    // Below every page, whose settings it speaks of: a setting changed on any of them that its
    // folder refuses is said where it was changed, and what the pointer is over does not move.
    m_detailLayout->addWidget(new SettingsWriteNotice(m_detail));
    // So is a disk that refuses the journal of what is typed, below the editor it is typed in.
    m_detailLayout->addWidget(new UserWritesNotice(m_environment.userWritesAlert, m_detail));

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({sidebarIdealWidth, minimumContentWidth - sidebarIdealWidth});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    auto& nav = MainNavigation::shared();
    m_sidebar->setCurrentRow(static_cast<int>(nav.selection()));
    connect(m_sidebar, &QListWidget::currentRowChanged, this, [](int row) {
        if (row >= 0 && row < int(sidebar_section::allCases().size()))
            MainNavigation::shared().setSelection(sidebar_section::allCases()[size_t(row)]);
    });
    connect(&nav, &MainNavigation::selectionChanged, this, [this](SidebarSection section) {
        const int row = static_cast<int>(section);
        if (m_sidebar->currentRow() != row)
            m_sidebar->setCurrentRow(row);
        showSection(section);
    });
    showSection(nav.selection());
}

void RootView::showSection(SidebarSection section)
{
    if (m_page && section == m_made)
        return;
    // A page lives only while its section is selected: coming back starts it afresh.
    const bool first = !m_page;
    if (m_page) {
        m_detailLayout->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
        // What the page held (its rows, its pictures) is given back once the user has settled.
        MemoryRelease::shared().requestSoon();
    }
    m_made = section;
    m_page = SectionPages::make(section, m_environment, m_detail);
    m_page->setObjectName(QStringLiteral("page_") + sidebar_section::rawValue(section));
    m_page->hide();
    m_detailLayout->insertWidget(0, m_page, 1);
    if (first) {
        putOnScreen(m_page, section);
        return;
    }
    // Made in this turn of the event loop, laid out and drawn in the next: a page costs the
    // window two short turns rather than one long one.
    const QPointer<QWidget> made = m_page;
    QTimer::singleShot(0, this, [this, made, section] {
        if (made && made == m_page)
            putOnScreen(made, section);
    });
}

void RootView::putOnScreen(QWidget* page, SidebarSection section)
{
    page->show();
    m_shown = section;
}

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show is the window coming back from the task bar, not a new appearance.
    if (event->spontaneous() || m_onScreen)
        return;
    m_onScreen = true;
    runAppearAction();
}

void RootView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_onScreen = false;
}

void RootView::runAppearAction()
{
    auto open = m_environment.openSettings;
    settingsOpener() = [open] {
        if (open)
            open();
    };
    Q_EMIT appeared();
}

} // namespace tirn
