// Every sheet of the running program over its window, at the main window's first size and at
// its smallest (900x579), and over the settings window at its smallest, on the session's real
// X server under its window manager: the sheet's frame lies within the window's, whatever size
// the sheet would take, and what it holds scrolls inside it. A picture of the power mode's
// editor over the smallest window is kept.
#include "UserRecordsAppTest.h"
#include "support/WindowPicture.h"
#include "ui/releasenotes/WhatsNewView.h"
#include "ui/settings/KeyBackupSection.h"
#include "ui/settings/KeyBackupSheet.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

class SheetsFitTheWindowX11Test : public test::UserRecordsAppTest {
protected:
    // The sheet's frame within the window's, once the window manager placed it; a content taller
    // than the sheet scrolls.
    void expectWithin(QDialog* sheet, QWidget* under, const QString& what)
    {
        ASSERT_NE(sheet, nullptr) << qPrintable(what);
        ASSERT_TRUE(test::spinUntil([&] { return sheet->isVisible(); }, 5s)) << qPrintable(what);
        letLayoutsSettle();
        const QRect window = under->frameGeometry();
        const QRect frame = sheet->frameGeometry();
        EXPECT_LE(frame.width(), window.width()) << qPrintable(what);
        EXPECT_LE(frame.height(), window.height()) << qPrintable(what);
        EXPECT_TRUE(window.contains(frame)) << qPrintable(what) << ": " << frame.width() << "x" << frame.height()
                                            << " at " << frame.x() << "," << frame.y() << " over " << window.width()
                                            << "x" << window.height() << " at " << window.x() << "," << window.y();
        for (QScrollArea* area : sheet->findChildren<QScrollArea*>()) {
            if (!area->isVisible() || !area->widget())
                continue;
            const bool taller = area->widget()->height() > area->viewport()->height();
            EXPECT_TRUE(!taller || area->verticalScrollBar()->maximum() > 0) << qPrintable(what);
        }
    }
};

} // namespace

TEST_F(SheetsFitTheWindowX11Test, EverySheetFitsTheMainWindowAtEitherSize)
{
    for (const auto& [size, dimensions] : sizes()) {
        resizeWindow(window, dimensions);
        forEachSheet([&](QDialog* sheet, const QString& name) {
            const QString what = name + QLatin1String(" at ") + QLatin1String(size);
            expectWithin(sheet, window, what);
            if (name == QLatin1String("power-mode-editor")) {
                const QRect area = window->frameGeometry().united(sheet->frameGeometry());
                const QPixmap shot = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
                QDir().mkpath(test::TestEnvironment::screenshotDir());
                EXPECT_TRUE(shot.save(QDir(test::TestEnvironment::screenshotDir())
                                          .filePath(QStringLiteral("sheet-over-%1.png").arg(QLatin1String(size)))));
            }
        });
    }
}

// A sheet whose content grows once it is on screen (what it shows arrives later, on a busy
// machine after the sheet was placed) is taken back over the window rather than hanging below it.
TEST_F(SheetsFitTheWindowX11Test, ASheetThatGrowsOnScreenStaysOverTheWindow)
{
    resizeWindow(window, sizes().back().second);
    QPointer<QDialog> sheet = new QDialog(window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    auto* content = new QWidget(sheet);
    content->setFixedSize(480, window->height() / 2);
    layout->addWidget(content);
    sheet->open();
    ASSERT_TRUE(test::spinUntil([&] { return sheet->isVisible(); }, 5s));
    letLayoutsSettle();
    content->setFixedSize(480, window->height() - 60);
    expectWithin(sheet, window, QStringLiteral("the sheet grown on screen"));
    sheet->close();
}

TEST_F(SheetsFitTheWindowX11Test, TheSettingsSheetsFitTheSmallestSettingsWindow)
{
    SettingsWindow* settings = showSettingsWhole();
    ASSERT_NE(settings, nullptr);
    resizeWindow(settings, settings->minimumSize());
    auto* keys = settings->findChild<KeyBackupSection*>();
    ASSERT_NE(keys, nullptr);
    for (const KeyBackupSheet::Kind kind :
         {KeyBackupSheet::Kind::restore, KeyBackupSheet::Kind::backUp, KeyBackupSheet::Kind::changePassword}) {
        QPointer<KeyBackupSheet> sheet = keys->openSheet(kind);
        expectWithin(sheet, settings, QStringLiteral("a key backup sheet"));
        sheet->reject();
        ASSERT_TRUE(test::spinUntil([&] { return sheet.isNull(); }, 5s));
    }
    settings->findChild<SettingsView*>()->showWhatsNew();
    auto* whatsNew = settings->findChild<WhatsNewSheet*>();
    expectWithin(whatsNew, settings, QStringLiteral("the release notes"));
}

} // namespace tirn
