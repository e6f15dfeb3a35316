// The chosen application icon on the session's real X server: the window manager's icon
// property of a window follows the choice, and a picture of the section.
#include "core/SharedDefaults.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "ui/settings/AppIconChoice.h"
#include "ui/settings/AppIconSection.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Reads the _NET_WM_ICON property of a window from the X server through the xprop program, and
// checks that clicks on the rows of the icon section change it. The test clears the stored
// settings, applies the icon once, and keeps the first reading as a baseline. Later readings are
// compared with it byte for byte, so it has to be taken before the first click.
QByteArray netWmIcon(QWidget& window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_ICON")});
    EXPECT_TRUE(xprop.waitForFinished(10000));
    return xprop.readAllStandardOutput();
}

} // namespace

TEST(AppIconX11Test, AChoiceChangesTheWindowIconProperty)
{
    // Stored settings go first, so that no earlier choice is in force: the ecoute row must later
    // give back the very bytes of the first reading.
    const QDir config(qEnvironmentVariable("XDG_CONFIG_HOME"));
    QFile::remove(config.filePath(QStringLiteral("tirn/settings.json")));
    QFile::remove(config.filePath(QStringLiteral("tirn/group-settings.json")));
    SharedDefaults::setInteger(420, SharedDefaultsKey::dictatedWordsBest);
    app_icon::applyDockIcon();

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* section = new AppIconSection(&window);
    column->addWidget(section);
    window.resize(520, 640);
    window.show();
    ASSERT_TRUE(test::spinUntil([&] { return window.isVisible() && window.windowHandle()->isExposed(); }, 5s));
    test::spinFor(300ms);
    const QByteArray before = netWmIcon(window);
    // The match is case-sensitive: the property's own name holds "ICON", so it takes the "Icon
    // (width x height)" printed for a real value to pass.
    ASSERT_TRUE(before.contains("Icon")) << before.toStdString();

    section->row(AppIconChoice::pierreDeVoix)->click();
    // Each poll runs xprop again.
    ASSERT_TRUE(test::spinUntil([&] { return netWmIcon(window) != before; }, 5s));
    const QByteArray chosen = netWmIcon(window);

    section->row(AppIconChoice::ecoute)->click();
    ASSERT_TRUE(test::spinUntil([&] { return netWmIcon(window) == before; }, 5s));
    EXPECT_NE(chosen, before);

    section->row(AppIconChoice::signal)->click();
    test::spinFor(300ms);
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(test::TestEnvironment::screenshotDir());
    EXPECT_TRUE(
        shot.save(QDir(test::TestEnvironment::screenshotDir()).filePath(QStringLiteral("app-icon-section.png"))));
}

} // namespace tirn
