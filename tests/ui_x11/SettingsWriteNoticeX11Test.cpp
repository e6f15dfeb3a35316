// A switch of the settings window clicked (with xdotool, on the session's real X server) while
// the configuration folder refuses the settings file (it cannot be made: a plain file stands
// where it goes): the window says below the form which folder refuses the settings, the switch
// stays where it was under the pointer, and the line stays whole at the window's smallest size;
// once the folder takes the settings again, the next setting clears the line. The same switch on
// the main window's "Réglages" page, in the running application: said below the page, and
// written on its own once the folder takes it again, with nothing else set.
#include "RunningAppTest.h"
#include "base/AppPaths.h"
#include "base/SettingsSuite.h"
#include "base/SettingsWriteStatus.h"
#include "core/KeychainManager.h"
#include "dictation/DictationShortcuts.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "support/Await.h"
#include "support/PrivateSecretService.h"
#include "support/WindowPicture.h"
#include "support/Xdotool.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SettingsWriteNotice.h"
#include "ui/shell/AppEnvironment.h"
#include "ui/shell/SettingsWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

const char* soundsKey = "tirn.mac.sounds";

// The configuration folder cannot be made: a plain file stands in its place.
bool refuseTheConfigurationFolder()
{
    const QString folder = AppPaths::appConfigDir();
    if (!QDir(folder).removeRecursively())
        return false;
    QFile standIn(folder);
    return standIn.open(QIODevice::WriteOnly) && standIn.write("not a folder") > 0;
}

bool takeTheSettingsAgain()
{
    const QString folder = AppPaths::appConfigDir();
    return QFile::remove(folder) && QDir().mkpath(folder);
}

// The line names the configuration folder as the one that refuses the settings.
void expectTheFolderNamed(const SettingsWriteNotice& notice)
{
    // The path may break after its separators.
    EXPECT_TRUE(QString(notice.text()).remove(QChar(0x200B)).contains(AppPaths::appConfigDir()))
        << qPrintable(notice.text());
    EXPECT_TRUE(notice.text().contains(QStringLiteral("refuse l'écriture"))) << qPrintable(notice.text());
}

QCheckBox* soundsSwitchOf(QWidget& form)
{
    for (QCheckBox* box : form.findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("Sons de début et de fin de dictée"))
            return box;
    return nullptr;
}

// What the settings file on disk holds under `key`, not what the process keeps in memory.
std::optional<SettingsValue> settingOnDisk(const QString& key)
{
    QFile file(AppPaths::standardSettingsFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return SettingsSuite::decodeValue(QJsonDocument::fromJson(file.readAll()).object().value(key));
}

} // namespace

class SettingsWriteNoticeX11Test : public ::testing::Test {
protected:
    test::PrivateSecretService secrets;
    AppEnvironment environment;
    QPointer<SettingsWindow> window;
    SettingsView* view = nullptr;
    SettingsWriteNotice* notice = nullptr;
    QCheckBox* sounds = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(secrets.isReady());
        ASSERT_TRUE(refuseTheConfigurationFolder());
        KeychainManager::setSharedSecretStore(std::make_shared<LibsecretSecretStore>());
        DictationShortcuts::shared();
        window = new SettingsWindow(environment);
        view = window->findChild<SettingsView*>();
        notice = window->findChild<SettingsWriteNotice*>();
        ASSERT_NE(view, nullptr);
        ASSERT_NE(notice, nullptr);
        window->resize(600, 880);
        window->show();
        ASSERT_TRUE(test::spinUntil([&] { return window->isVisible() && window->windowHandle()->isExposed(); }, 5s));
        ASSERT_TRUE(test::spinUntil([&] { return view->isWhole(); }, 10s));
        sounds = soundsSwitchOf(*window);
        ASSERT_NE(sounds, nullptr);
        view->verticalScrollBar()->setValue(view->block(SettingsView::Block::general)->y() - 10);
        test::spinFor(300ms);
    }
    void TearDown() override { delete window.data(); }

    QPoint soundsOnScreen() const { return sounds->mapToGlobal(QPoint(10, sounds->height() / 2)); }
};

TEST_F(SettingsWriteNoticeX11Test, ASwitchTheFolderRefusesIsSaidBelowTheFormAndNothingMoves)
{
    EXPECT_FALSE(notice->isVisible()) << "nothing to say before a setting is changed";
    const bool before = sounds->isChecked();
    const QPoint at = soundsOnScreen();
    ASSERT_TRUE(test::xdotoolClickAt(at));
    ASSERT_TRUE(test::spinUntil([&] { return sounds->isChecked() != before; }, 5s)) << "the click reached the switch";
    ASSERT_TRUE(test::spinUntil([&] { return notice->isVisible(); }, 10s)) << "the window says it";
    expectTheFolderNamed(*notice);
    EXPECT_EQ(notice->accessibleName(), QStringLiteral("Réglages non enregistrés"));
    EXPECT_EQ(SettingsWriteStatus::shared().refusals().size(), 1);
    test::spinFor(200ms);
    EXPECT_EQ(soundsOnScreen(), at) << "the switch stays under the pointer";
    EXPECT_GE(notice->mapTo(window, QPoint(0, 0)).y(), view->mapTo(window, QPoint(0, view->height())).y())
        << "the line is below the form";
    EXPECT_TRUE(test::saveWindowPicture(*window, QStringLiteral("settings-write-refused.png")));

    // At the window's smallest the line still shows whole.
    window->resize(window->minimumSize());
    test::spinFor(300ms);
    EXPECT_GE(notice->height(), notice->heightForWidth(notice->width())) << "no line of the text is cut";
    EXPECT_LE(notice->mapTo(window, QPoint(0, notice->height())).y(), window->height());
    EXPECT_TRUE(test::saveWindowPicture(*window, QStringLiteral("settings-write-refused-smallest.png")));

    // The folder takes the settings again: the next setting is written, with the one before.
    ASSERT_TRUE(takeTheSettingsAgain());
    view->verticalScrollBar()->setValue(view->block(SettingsView::Block::general)->y() - 10);
    test::spinFor(300ms);
    ASSERT_TRUE(test::xdotoolClickAt(soundsOnScreen()));
    ASSERT_TRUE(test::spinUntil([&] { return !notice->isVisible(); }, 10s)) << "the line goes";
    ASSERT_TRUE(SettingsSuite::standard().synchronize());
    EXPECT_EQ(SettingsSuite::standard().boolean(QLatin1String(soundsKey)), sounds->isChecked());
    EXPECT_TRUE(SettingsWriteStatus::shared().refusals().isEmpty());
}

class MainWindowSettingsNoticeX11Test : public test::RunningAppTest {
protected:
    test::PrivateSecretService secrets;
};

TEST_F(MainWindowSettingsNoticeX11Test, ASwitchOfTheSettingsPageTheFolderRefusesIsSaidBelowThePageAndWrittenLater)
{
    ASSERT_TRUE(secrets.isReady());
    auto* page = showPage<SettingsView>(SidebarSection::settings);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return page->isWhole(); }, 10s));
    auto* notice = window->findChild<SettingsWriteNotice*>();
    ASSERT_NE(notice, nullptr) << "the main window has the line";
    EXPECT_FALSE(notice->isVisible());
    QCheckBox* switchOnPage = soundsSwitchOf(*page);
    ASSERT_NE(switchOnPage, nullptr);
    page->verticalScrollBar()->setValue(page->block(SettingsView::Block::general)->y() - 10);
    test::spinFor(300ms);
    ASSERT_TRUE(SettingsSuite::standard().synchronize());

    ASSERT_TRUE(refuseTheConfigurationFolder());
    const bool before = switchOnPage->isChecked();
    const QPoint at = switchOnPage->mapToGlobal(QPoint(10, switchOnPage->height() / 2));
    ASSERT_TRUE(test::xdotoolClickAt(at));
    ASSERT_TRUE(test::spinUntil([&] { return switchOnPage->isChecked() != before; }, 5s)) << "the click reached it";
    ASSERT_TRUE(test::spinUntil([&] { return notice->isVisible(); }, 10s)) << "the page says it";
    expectTheFolderNamed(*notice);
    test::spinFor(200ms);
    EXPECT_EQ(switchOnPage->mapToGlobal(QPoint(10, switchOnPage->height() / 2)), at) << "the switch stays put";
    EXPECT_GE(notice->mapTo(window, QPoint(0, 0)).y(), page->mapTo(window, QPoint(0, page->height())).y())
        << "the line is below the page";
    EXPECT_TRUE(test::saveWindowPicture(*window, QStringLiteral("main-settings-write-refused.png")));

    // The folder takes the settings again: the switch's value reaches the file with nothing else
    // set, and the line goes.
    ASSERT_TRUE(takeTheSettingsAgain());
    const SettingsValue expected = switchOnPage->isChecked();
    EXPECT_TRUE(test::spinUntil([&] { return settingOnDisk(QLatin1String(soundsKey)) == expected; }, 10s))
        << "written once the folder took it";
    EXPECT_TRUE(test::spinUntil([&] { return !notice->isVisible(); }, 5s)) << "the line goes";
    EXPECT_TRUE(SettingsWriteStatus::shared().refusals().isEmpty());
}

} // namespace tirn
