/*
 * Checks which implementation of each platform layer the loader hands out. The choice is first
 * tested as a plain function of the variable, Qt's platform name and two facts about the session.
 * Two further tests then go through the shared loader, once forced to its null forms and once left
 * to the session, and tell the implementations apart by dynamic cast. Each of them sets or clears
 * `TIRN_PLATFORM` before its first call to `shared()`. The null forms are also used, to show that
 * they fail or answer with nothing instead of reaching the desktop.
 */
#include "platform/PlatformLoader.h"

#include "base/DebugLog.h"
#include "platform/ApplicationEntries.h"
#include "platform/AudioInput.h"
#include "platform/BrowserTabAddress.h"
#include "platform/DisplayCompositing.h"
#include "platform/KeyboardInjector.h"
#include "platform/MediaPlayers.h"
#include "platform/SecretStore.h"
#include "platform/SelectedTextReader.h"
#include "platform/SoftwareUpdater.h"
#include "platform/SpeechRecognizer.h"
#include "platform/linux/AtspiBrowserAddress.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/FreedesktopNotifications.h"
#include "platform/linux/GioNetworkPathMonitor.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "platform/linux/MprisMediaPlayers.h"
#include "platform/linux/QtAudioInput.h"
#include "platform/null/NullClipboard.h"
#include "platform/null/NullDesktopNotifications.h"
#include "platform/null/NullFrontmostApplication.h"
#include "platform/null/NullKeyGrabber.h"
#include "platform/null/NullNetworkPathMonitor.h"
#include "platform/null/NullSystemSounds.h"
#include "support/Await.h"

#include <QCoreApplication>
#include <QMediaDevices>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace tirn;
using tirn::test::await;

TEST(PlatformLoader, DecidesFromTheSessionAndTheVariable)
{
    // The first four fields are the inputs of `decide`; `description` and `x11` are what it must
    // give back.
    struct Case {
        const char* variable;
        const char* qtPlatform;
        bool graphical;
        bool secretService;
        const char* description;
        bool x11;
    };
    // The `offscreen` row is graphical and still not X11, so Qt's platform name has to count and
    // not only the graphical flag. The last two rows offer both X11 and a Secret Service, which
    // the variable must override, whatever its case and the blanks around it.
    const Case cases[] = {
        {"", "xcb", true, true, "x11, Secret Service", true},
        {"", "xcb", true, false, "x11, sans Secret Service", true},
        {"", "offscreen", true, true, "sans X11, Secret Service", false},
        {"", "", false, false, "sans X11, sans Secret Service", false},
        {"null", "xcb", true, true, "null (TIRN_PLATFORM)", false},
        {" NULL ", "xcb", true, true, "null (TIRN_PLATFORM)", false},
    };
    for (const Case& c : cases) {
        const PlatformLoader::Choice choice = PlatformLoader::decide(
            QByteArray(c.variable), QString::fromLatin1(c.qtPlatform), c.graphical, c.secretService);
        EXPECT_EQ(choice.description(), QString::fromUtf8(c.description)) << c.variable << " " << c.qtPlatform;
        EXPECT_EQ(choice.x11, c.x11) << c.variable << " " << c.qtPlatform;
        EXPECT_EQ(choice.forcedNull, QByteArray(c.variable).trimmed().toLower() == "null");
        // A forced null platform must refuse even a Secret Service that is there: the rows for
        // `null` pass true and expect false.
        EXPECT_EQ(choice.secretService, !choice.forcedNull && c.secretService);
    }
}

// Each test runs in a process of its own: the variable is read at the loader's first use.
TEST(PlatformLoader, TheVariableGivesEveryLayerItsNullForm)
{
    ::setenv("TIRN_PLATFORM", "null", 1);
    PlatformLoader& loader = PlatformLoader::shared();
    EXPECT_TRUE(loader.isNull());
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("APP plateforme : null (TIRN_PLATFORM)")));

    // A cast to a pointer gives null on a mismatch, where a cast to a reference would throw and
    // end the test. The `make...` calls return an owner that lives only until the end of its
    // statement, so the pointer is compared at once and not kept.
    EXPECT_NE(dynamic_cast<NullClipboard*>(&loader.clipboard()), nullptr);
    EXPECT_NE(dynamic_cast<NullKeyGrabber*>(&loader.keyGrabber()), nullptr);
    EXPECT_NE(dynamic_cast<NullFrontmostApplication*>(&loader.frontmostApplication()), nullptr);
    EXPECT_NE(dynamic_cast<NullSystemSounds*>(loader.makeSystemSounds().get()), nullptr);
    EXPECT_NE(dynamic_cast<NullDesktopNotifications*>(loader.makeDesktopNotifications().get()), nullptr);

    // The injector has to report that it cannot act and also refuse when it is asked anyway, so a
    // caller that skips `isTrusted()` still learns that nothing was typed.
    KeyboardInjector& keyboard = loader.keyboardInjector();
    EXPECT_FALSE(keyboard.isTrusted());
    EXPECT_FALSE(keyboard.pressPaste(PasteKeystroke::ctrlV));
    EXPECT_FALSE(keyboard.typeText(QStringLiteral("x")));

    // There are two levels: the outer value says that the reading itself went through, the inner
    // one would hold the text. Nothing selected is therefore a normal answer and not a failure.
    const auto selection = await(loader.selectedTextReader().selectedText());
    ASSERT_TRUE(selection.has_value());
    EXPECT_FALSE(selection->has_value());

    // Nothing is kept, and a missing item is not what the store answers.
    const std::shared_ptr<SecretStore> secrets = loader.secretStore();
    QByteArray bytes;
    EXPECT_EQ(secrets->add(QStringLiteral("s"), QStringLiteral("a"), "v"), secret_status::notAvailable);
    EXPECT_EQ(secrets->lookup(QStringLiteral("s"), QStringLiteral("a"), bytes), secret_status::notAvailable);
    EXPECT_TRUE(bytes.isEmpty());

    const std::shared_ptr<MediaPlayers> players = loader.mediaPlayers();
    EXPECT_TRUE(await(players->players()).isEmpty());
    EXPECT_FALSE(
        await(players->pause(MediaPlayer{QStringLiteral("org.mpris.MediaPlayer2.x"), QStringLiteral(":1.1")})));

    const std::unique_ptr<AudioInput> input = loader.makeAudioInput();
    EXPECT_FALSE(await(input->start(QMediaDevices::defaultAudioInput(), 0)));
    EXPECT_FALSE(input->isRunning());

    // The network is never said to be lost: requests are tried.
    const std::unique_ptr<NetworkPathMonitor> network = loader.makeNetworkPathMonitor();
    EXPECT_NE(dynamic_cast<NullNetworkPathMonitor*>(network.get()), nullptr);
    // Filled from the callback. No event loop runs between `start` and the check, so the monitor
    // has to report its first path before `start` returns.
    std::optional<NetworkPath> first;
    network->start([&first](const NetworkPath& path) { first = path; });
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->status, NetworkPath::Status::satisfied);

    QObject parent;
    // Set only if the loader calls the factory passed to it. The null platform must hand out an
    // updater without doing so, and that updater must say it cannot check.
    bool feedMade = false;
    const SoftwareUpdater* updater = loader.makeSoftwareUpdater(&parent, [&](QObject*) -> SoftwareUpdater* {
        feedMade = true;
        return nullptr;
    });
    EXPECT_FALSE(updater->canCheckForUpdates());
    EXPECT_FALSE(feedMade);

    // Works like `feedMade` above: the system's recognizer must not even be loaded. The loader
    // still returns an object, so callers can begin and end an utterance without testing for null;
    // they get false and an empty result.
    bool systemLoaded = false;
    const std::shared_ptr<SpeechRecognizer> recognizer = loader.makeSpeechRecognizer([&] {
        systemLoaded = true;
        return std::unique_ptr<SpeechRecognizer>();
    });
    ASSERT_NE(recognizer, nullptr);
    EXPECT_FALSE(systemLoaded);
    EXPECT_FALSE(recognizer->beginUtterance());
    EXPECT_TRUE(recognizer->endUtterance().isEmpty());

    EXPECT_FALSE(loader.applicationEntries().entry(QStringLiteral("org.gnome.Nautilus")).has_value());
    EXPECT_FALSE(loader.applicationEntries()
                     .idForWindowClass(QStringLiteral("nautilus"), QStringLiteral("Nautilus"))
                     .has_value());
    // The process asked about is the test itself, which certainly exists, so the empty answer does
    // not come from an invalid process number.
    EXPECT_FALSE(loader.browserTabAddress().tabAddress(QCoreApplication::applicationPid()).has_value());
    EXPECT_FALSE(DisplayCompositing::isActive());
}

// The test session runs a keyring on its bus: without the variable the desktop's forms are chosen.
TEST(PlatformLoader, WithoutTheVariableTheSessionsOwnLayersAreChosen)
{
    ::unsetenv("TIRN_PLATFORM");
    // The variable is cleared before this call, so a value inherited from the surrounding shell
    // cannot force the null forms.
    PlatformLoader& loader = PlatformLoader::shared();
    EXPECT_FALSE(loader.isNull());
    // The cast to `LibsecretSecretStore` below depends on this. If it fails, look for the
    // session's keyring first and not at the loader.
    EXPECT_TRUE(loader.choice().secretService);
    // Compared with the loader's own description and not with fixed text, because whether the
    // session counts as X11 depends on where the test runs.
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("APP plateforme : ") + loader.choice().description()));
    EXPECT_NE(dynamic_cast<LibsecretSecretStore*>(loader.secretStore().get()), nullptr);
    EXPECT_NE(dynamic_cast<MprisMediaPlayers*>(loader.mediaPlayers().get()), nullptr);
    EXPECT_NE(dynamic_cast<QtAudioInput*>(loader.makeAudioInput().get()), nullptr);
    EXPECT_NE(dynamic_cast<GioNetworkPathMonitor*>(loader.makeNetworkPathMonitor().get()), nullptr);
    EXPECT_NE(dynamic_cast<FreedesktopNotifications*>(loader.makeDesktopNotifications().get()), nullptr);
    EXPECT_NE(dynamic_cast<const DesktopEntries*>(&loader.applicationEntries()), nullptr);
    EXPECT_NE(dynamic_cast<const AtspiBrowserAddress*>(&loader.browserTabAddress()), nullptr);
}
