// A mode named with 200 characters in the menus that list the modes, opened on the session's
// real X server: the tray menu and its "Mode" list, the home page's picker opened, and a note's
// mode menu keep a sane width, the name ending with "…", whole in the tool tip shown where the
// pointer rests and in the entry's text, which screen readers read; every picker of the home and
// Power Mode pages opens its list at its side. A picture of each is kept.
#include "UserRecordsAppTest.h"
#include "dictation/AppModeTriggers.h"
#include "dictation/DictationController.h"
#include "model/Transcription.h"
#include "model/journal/UserWriteJournal.h"
#include "model/store/ModelContainer.h"
#include "support/WindowPicture.h"
#include "support/Xdotool.h"
#include "ui/common/ElidedPickerStyle.h"
#include "ui/common/NamePicker.h"
#include "ui/home/DictationPane.h"
#include "ui/notes/NoteDictationControls.h"
#include "ui/tray/TrayMenuContent.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Wide enough for forty characters and a menu's margins, never for two hundred.
constexpr int kSaneWidth = 520;

QString longName()
{
    QString name = QStringLiteral("Courriel très formel pour la direction, relu deux fois, sans tutoiement ");
    while (name.size() < 200)
        name += QStringLiteral("et poli ");
    return name.left(200);
}

// How far apart two rectangles lie: 0 when they touch or overlap, along each axis.
QPoint gapBetween(const QRect& a, const QRect& b)
{
    const int across = std::max({0, b.left() - a.right() - 1, a.left() - b.right() - 1});
    const int down = std::max({0, b.top() - a.bottom() - 1, a.top() - b.bottom() - 1});
    return {across, down};
}

QString shownToolTip()
{
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// The screen picture of `w`, wherever it is.
bool keepPicture(QWidget* w, const QString& name)
{
    return test::saveWindowPicture(*w->window(), name);
}

class LongNameMenusX11Test : public test::UserRecordsAppTest {
protected:
    void SetUp() override
    {
        UserRecordsAppTest::SetUp();
        if (HasFatalFailure())
            return;
        named = std::make_shared<TranscriptionMode>(longName());
        app->mainContext().insert(named);
        ASSERT_TRUE(app->mainContext().save());
        app->dictation().selectMode(*named);
    }

    // The entry shows the name ended by "…", keeps it whole as its text, and shows it whole
    // where the pointer rests.
    void expectEntryCutAndWhole(QMenu* menu, QAction* entry, const QString& what)
    {
        ASSERT_NE(entry, nullptr) << qPrintable(what);
        EXPECT_EQ(QString(entry->text()).replace(QStringLiteral("&&"), QStringLiteral("&")), named->name);
        EXPECT_TRUE(ElidedPickerStyle::shownMenuText(entry->text(), menu->fontMetrics()).endsWith(QStringLiteral("…")))
            << qPrintable(what);
        const QRect r = menu->actionGeometry(entry);
        ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QString::number(menu->mapToGlobal(r.center()).x()),
                                   QString::number(menu->mapToGlobal(r.center()).y())}));
        EXPECT_TRUE(test::spinUntil([&] { return shownToolTip().contains(named->name); }, 5s))
            << qPrintable(what) << ": " << qPrintable(shownToolTip());
    }

    // The tray's menu, built afresh and on screen; null if it does not show.
    QMenu* openTheTrayMenu()
    {
        TrayMenuContent* content = app->menuBarContent();
        if (!content)
            return nullptr;
        content->rebuild();
        QMenu* menu = content->menu();
        menu->popup(window->mapToGlobal(QPoint(40, 40)));
        if (!test::spinUntil([&] { return menu->isVisible(); }, 5s))
            return nullptr;
        test::spinFor(200ms);
        return menu;
    }

    // The entry of `menu` that opens the submenu `title`.
    static QAction* submenuEntry(QMenu* menu, const QString& title)
    {
        for (QAction* a : menu->actions())
            if (a->menu() && a->text() == title)
                return a;
        return nullptr;
    }

    std::shared_ptr<TranscriptionMode> named;
};

} // namespace

TEST_F(LongNameMenusX11Test, TheTrayMenuKeepsASaneWidth)
{
    QMenu* menu = openTheTrayMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_LE(menu->width(), kSaneWidth) << "the menu, with its line of the active mode";
    QAction* modes = submenuEntry(menu, QStringLiteral("Mode"));
    ASSERT_NE(modes, nullptr);
    const QPoint at = menu->mapToGlobal(menu->actionGeometry(modes).center());
    ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}));
    QMenu* list = modes->menu();
    ASSERT_TRUE(test::spinUntil([&] { return list->isVisible(); }, 5s));
    test::spinFor(200ms);
    EXPECT_LE(list->width(), kSaneWidth);
    QAction* entry = nullptr;
    for (QAction* a : list->actions())
        if (QString(a->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) == named->name)
            entry = a;
    expectEntryCutAndWhole(list, entry, QStringLiteral("the tray's modes"));
    EXPECT_TRUE(keepPicture(list, QStringLiteral("long-name-tray.png")));
    menu->close();
}

// The recent dictations show their first 48 characters whole, and "…" after them only past
// them: the menu is as wide as a title of 48 characters, and no wider than a sane menu.
TEST_F(LongNameMenusX11Test, TheTrayMenusRecentDictationsShowTheirFortyEightCharacters)
{
    const QString fortyEight = QStringLiteral("Quarante-huit caractères exactement, pas un de plus").left(48);
    ASSERT_EQ(fortyEight.size(), 48);
    for (const QString& text : {fortyEight, fortyEight + QStringLiteral("s")}) {
        auto dictation = std::make_shared<Transcription>(text, 2.0, QStringLiteral("Normal"), QStringLiteral("groq"),
                                                         QStringLiteral("whisper-large-v3-turbo"), false);
        app->mainContext().insert(dictation);
    }
    ASSERT_TRUE(app->mainContext().save());
    // Written, and told to the menu, before it opens.
    const UserWriteJournal* writes = app->mainContext().container().userWrites();
    ASSERT_TRUE(test::spinUntil([&] { return !writes || writes->settled(); }, 10s));
    test::spinFor(300ms);
    QMenu* menu = openTheTrayMenu();
    ASSERT_NE(menu, nullptr);
    QAction* recent = submenuEntry(menu, QStringLiteral("Dictées récentes"));
    ASSERT_NE(recent, nullptr);
    // Opened beside its entry, as the pointer opens it.
    QMenu* list = recent->menu();
    list->popup(menu->mapToGlobal(menu->actionGeometry(recent).topRight()));
    ASSERT_TRUE(test::spinUntil([&] { return list->isVisible(); }, 5s));
    test::spinFor(200ms);
    QStringList titles;
    for (QAction* a : list->actions())
        titles << a->text();
    EXPECT_TRUE(titles.contains(fortyEight)) << qPrintable(titles.join(u'|'));
    EXPECT_TRUE(titles.contains(fortyEight + QStringLiteral("…"))) << qPrintable(titles.join(u'|'));
    for (QAction* a : list->actions())
        EXPECT_GE(list->actionGeometry(a).width(), list->fontMetrics().horizontalAdvance(a->text()))
            << "room for « " << qPrintable(a->text()) << " »";
    EXPECT_LE(list->width(), kSaneWidth);
    EXPECT_TRUE(keepPicture(list, QStringLiteral("recent-dictations-tray.png")));
    menu->close();
}

TEST_F(LongNameMenusX11Test, TheHomePickersOpenListKeepsASaneWidth)
{
    for (const auto& [size, dimensions] : sizes()) {
        resizeWindow(window, dimensions);
        show(SidebarSection::dictation);
        auto* picker = root->currentPage()->findChild<NamePicker*>();
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(test::xdotoolClickAt(picker->mapToGlobal(picker->rect().center())));
        QWidget* popup = picker->view()->window();
        ASSERT_TRUE(test::spinUntil([&] { return popup->isVisible(); }, 5s));
        test::spinFor(200ms);
        EXPECT_LE(popup->width(), kSaneWidth) << size;
        const int row = picker->findData(named->id);
        ASSERT_GE(row, 0);
        const QModelIndex index = picker->model()->index(row, 0);
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), named->name) << "the entry's text, for screen readers";
        const QRect r = picker->view()->visualRect(index);
        const QPoint at = picker->view()->viewport()->mapToGlobal(r.center());
        ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}));
        EXPECT_TRUE(test::spinUntil([&] { return shownToolTip() == named->name; }, 5s)) << qPrintable(shownToolTip());
        EXPECT_TRUE(keepPicture(popup, QStringLiteral("long-name-home-%1.png").arg(QLatin1String(size))));
        ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Escape")));
        ASSERT_TRUE(test::spinUntil([&] { return !popup->isVisible(); }, 5s));
    }
}

TEST_F(LongNameMenusX11Test, ANotesModeMenuKeepsASaneWidth)
{
    show(SidebarSection::notes);
    auto* notes = qobject_cast<NotesView*>(root->currentPage());
    ASSERT_NE(notes, nullptr);
    NoteDictationControls* controls = notes->editor()->dictationControls();
    ASSERT_NE(controls, nullptr);
    QToolButton* button = controls->modeButton();
    QMenu* menu = controls->modeMenu();
    // Opened as the button opens it, without the loop of its own a click would hold the test in.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    ASSERT_TRUE(test::spinUntil([&] { return menu->isVisible(); }, 5s));
    test::spinFor(200ms);
    EXPECT_LE(menu->width(), kSaneWidth);
    QAction* entry = nullptr;
    for (QAction* a : menu->actions())
        if (QString(a->text()).replace(QStringLiteral("&&"), QStringLiteral("&")).contains(named->name))
            entry = a;
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(ElidedPickerStyle::shownMenuText(entry->text(), menu->fontMetrics()).endsWith(QStringLiteral("…")));
    const QRect r = menu->actionGeometry(entry);
    const QPoint at = menu->mapToGlobal(r.center());
    ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}));
    EXPECT_TRUE(test::spinUntil([&] { return shownToolTip().contains(named->name); }, 5s))
        << qPrintable(shownToolTip());
    EXPECT_TRUE(keepPicture(menu, QStringLiteral("long-name-note.png")));
    menu->close();
}

// Each picker of the modes, on the home page and on the Power Mode page (its rules' and its
// default's), opens its list beside it, within the screen, at both sizes of the window.
TEST_F(LongNameMenusX11Test, EveryPickersListOpensAtItsSide)
{
    AppModeTriggers& triggers = AppModeTriggers::shared();
    triggers.table.insert(QStringLiteral("org.gnome.TextEditor"), AppModeTriggers::modeIDString(named->id));
    triggers.setURLTrigger(QStringLiteral("mail.example.com"), named->id);
    triggers.save();
    AppModeTriggers::setDefaultModeID(named->id);
    for (const auto& [size, dimensions] : sizes()) {
        resizeWindow(window, dimensions);
        for (const SidebarSection section : {SidebarSection::dictation, SidebarSection::powerMode}) {
            show(section);
            const QList<NamePicker*> pickers = root->currentPage()->findChildren<NamePicker*>();
            EXPECT_GE(pickers.size(), section == SidebarSection::powerMode ? 3 : 1);
            for (NamePicker* picker : pickers) {
                if (!picker->isVisible())
                    continue;
                SCOPED_TRACE(qPrintable(sidebar_section::rawValue(section) + QLatin1Char(' ') + QLatin1String(size)
                                        + QLatin1Char(' ') + picker->objectName()));
                picker->showPopup();
                QWidget* popup = picker->view()->window();
                ASSERT_TRUE(test::spinUntil([&] { return popup->isVisible(); }, 5s));
                test::spinFor(200ms);
                const QRect control(picker->mapToGlobal(QPoint(0, 0)), picker->size());
                const QPoint gap = gapBetween(popup->frameGeometry(), control);
                EXPECT_LE(gap.x(), 20) << "the list at x " << popup->x() << ", its picker at " << control.x();
                EXPECT_LE(gap.y(), 20) << "the list at y " << popup->y() << ", its picker at " << control.y();
                EXPECT_TRUE(picker->screen()->geometry().contains(popup->frameGeometry()));
                picker->hidePopup();
                ASSERT_TRUE(test::spinUntil([&] { return !popup->isVisible(); }, 5s));
            }
            EXPECT_TRUE(keepPicture(
                window,
                QStringLiteral("pickers-%1-%2.png").arg(sidebar_section::rawValue(section), QLatin1String(size))));
        }
    }
}

} // namespace tirn
