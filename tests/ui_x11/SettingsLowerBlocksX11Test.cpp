// The lower blocks of the settings form on the session's real X server: the debug log copied
// to the desktop's clipboard as another program reads it, and pictures of the blocks.
#include "base/DebugLog.h"
#include "core/KeychainManager.h"
#include "core/SharedDefaults.h"
#include "dictation/DictationShortcuts.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "support/Await.h"
#include "support/PrivateSecretService.h"
#include "support/RunProgram.h"
#include "support/SignalRecorder.h"
#include "support/WindowPicture.h"
#include "ui/settings/APIKeysSection.h"
#include "ui/settings/DiagnosticLogSection.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/AppEnvironment.h"
#include "ui/shell/SettingsWindow.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Reading through a separate process makes the text cross the X server, where asking Qt's
// clipboard here would only return this process's own data. `-selection clipboard` is needed
// because xclip reads the primary selection by default.
QByteArray clipboardAsXclipReadsIt()
{
    return test::runProgram(QStringLiteral("xclip"),
                            {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
}

} // namespace

class SettingsLowerBlocksX11Test : public ::testing::Test {
protected:
    test::PrivateSecretService secrets;
    AppEnvironment environment;
    // Becomes null by itself when the window is destroyed, so TearDown can delete it even if SetUp
    // stopped early.
    QPointer<SettingsWindow> window;
    // Belongs to the window and dangles once that is deleted, until SetUp finds the new one.
    SettingsView* view = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(secrets.isReady());
        // The shared store is replaced before the window exists, so the form's key fields are
        // filled from the private service.
        KeychainManager::setSharedSecretStore(std::make_shared<LibsecretSecretStore>());
        DictationShortcuts::shared();
        window = new SettingsWindow(environment);
        view = window->findChild<SettingsView*>();
        ASSERT_NE(view, nullptr);
        // Connected before the window is shown, so a refresh that comes early is still counted.
        test::SignalRecorder refreshed(view->apiKeys(), &APIKeysSection::refreshed);
        window->resize(600, 880);
        window->show();
        // Visible is true right after show(); exposed waits until the server has really put the
        // window on screen.
        ASSERT_TRUE(test::spinUntil([&] { return window->isVisible() && window->windowHandle()->isExposed(); }, 5s));
        ASSERT_TRUE(test::spinUntil([&] { return refreshed.count() > 0 && view->isWhole(); }, 10s));
    }
    void TearDown() override { delete window.data(); }

    void scrollTo(SettingsView::Block block)
    {
        // Leaves 10 pixels above the block: one at y = 400 scrolls to 390. The scroll bar clamps
        // the value, so a block near the end may stay lower.
        view->verticalScrollBar()->setValue(view->block(block)->y() - 10);
        test::spinFor(300ms);
    }
};

TEST_F(SettingsLowerBlocksX11Test, CopierLeJournalPutsTheWholeLogOnTheClipboardAndEffacerRemovesIt)
{
    // Flushed first, so that lines logged earlier do not land in the file after the fixed text.
    debuglog_testing::flush();
    {
        // The inner scope closes the file, which puts its bytes on disk before the copy reads
        // them.
        QFile log(debugLogFilePath());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("[2026-05-13T09:00:00Z] [FLOW] hier — été\n[2026-05-14T07:00:00Z] [SYNC] aujourd'hui\n");
    }
    DiagnosticLogSection& section = *view->diagnosticLog();
    test::SignalRecorder copied(&section, &DiagnosticLogSection::logCopied);
    section.copyButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return copied.count() == 1; }));
    EXPECT_TRUE(section.logFeedback());
    QFile log(debugLogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray onDisk = log.readAll();
    log.close();
    EXPECT_EQ(clipboardAsXclipReadsIt(), onDisk);
    // "Copié" goes 1.5 s later.
    EXPECT_TRUE(test::spinUntil([&] { return !section.logFeedback(); }, 3s));

    test::SignalRecorder erased(&section, &DiagnosticLogSection::logErased);
    section.eraseButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return erased.count() == 1; }));
    EXPECT_FALSE(QFile::exists(debugLogFilePath()));
    // Without a file the copy leaves an empty text.
    section.copyButton()->click();
    // The recorder has counted since the first copy, hence two.
    ASSERT_TRUE(test::spinUntil([&] { return copied.count() == 2; }));
    EXPECT_TRUE(clipboardAsXclipReadsIt().isEmpty());
}

TEST_F(SettingsLowerBlocksX11Test, PicturesOfTheLowerBlocks)
{
    // A last upload to show.
    SharedDefaults::setReal(double(QDateTime(QDate(2026, 3, 4), QTime(15, 7)).toSecsSinceEpoch()),
                            SharedDefaultsKey::lastLogUploadAt);
    // SetUp already built a window before the upload date was stored; a second one is built to
    // show it.
    delete window.data();
    SetUp();
    scrollTo(SettingsView::Block::learning);
    EXPECT_TRUE(test::saveWindowPicture(*window, QStringLiteral("settings-learning-language.png")));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    test::spinFor(300ms);
    EXPECT_TRUE(test::saveWindowPicture(*window, QStringLiteral("settings-sync-about-log.png")));
}

} // namespace tirn
