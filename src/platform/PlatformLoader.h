#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace tirn {

class ApplicationEntries;
class AudioInput;
class BrowserTabAddress;
class Clipboard;
class DesktopNotifications;
class FileChooser;
class FrontmostApplication;
class KeyGrabber;
class KeyboardInjector;
class MediaPlayers;
class NetworkPathMonitor;
class ProgramToolkits;
class SecretStore;
class ServiceAdvertiser;
class SelectedTextReader;
class SoftwareUpdater;
class SpeechRecognizer;
class SystemSounds;
class UserInputMonitor;

// Picks, once for the run, which implementation stands behind each platform layer: the X11
// ones when the session runs on an X11 display, the Secret Service when the session bus can
// reach one, and the null forms otherwise. TIRN_PLATFORM=null forces every layer to its null
// form, so that the application runs on a session that has neither.
class PlatformLoader {
public:
    struct Choice {
        bool forcedNull = false;    // TIRN_PLATFORM=null
        bool graphical = false;     // a Qt GUI application, whatever its platform plugin
        bool x11 = false;           // Qt runs on an X11 display
        bool secretService = false; // the session bus has (or can start) a Secret Service

        // For the debug log: "x11, Secret Service", "null (TIRN_PLATFORM)"…
        QString description() const;
    };

    // Decides at the first call and logs the choice in the debug log.
    static PlatformLoader& shared();

    // The decision itself, from what the session offers. `platformVariable` is TIRN_PLATFORM's
    // value, `qtPlatform` the Qt platform plugin's name ("xcb", "offscreen"…).
    static Choice decide(const QByteArray& platformVariable, const QString& qtPlatform, bool graphical,
                         bool secretServiceReachable);
    // Whether the session bus names or can start org.freedesktop.secrets. Asks the bus daemon
    // only, never the keyring itself.
    static bool secretServiceReachable();

    // The choice; the Secret Service part is asked off the main thread at start-up, and this
    // waits for its answer when it has not come yet.
    Choice choice() const;
    bool isNull() const { return m_choice.forcedNull; }

    // One instance each for the whole run.
    Clipboard& clipboard();
    KeyGrabber& keyGrabber();
    FrontmostApplication& frontmostApplication();
    KeyboardInjector& keyboardInjector();
    SelectedTextReader& selectedTextReader();
    // The toolkits of the programs whose windows the display's server says are of this machine.
    ProgramToolkits& programToolkits();
    std::shared_ptr<SecretStore> secretStore();
    std::shared_ptr<MediaPlayers> mediaPlayers();
    const ApplicationEntries& applicationEntries();
    const BrowserTabAddress& browserTabAddress();
    // The desktop's file chooser (its portal) on X11, unless TIRN_FILE_CHOOSER=window asks for
    // the program's own windows; none elsewhere.
    FileChooser& fileChooser();
    // New ones, owned by the caller.
    std::unique_ptr<AudioInput> makeAudioInput();
    // GIO's view of the network answers on every session, with or without a display or
    // NetworkManager.
    std::unique_ptr<NetworkPathMonitor> makeNetworkPathMonitor();
    std::unique_ptr<SystemSounds> makeSystemSounds();
    // The desktop's notification service on the session bus, under the application's name
    // and window icon.
    std::unique_ptr<DesktopNotifications> makeDesktopNotifications();
    // Avahi on the system bus (which it reaches without a display).
    std::unique_ptr<ServiceAdvertiser> makeServiceAdvertiser();
    // A watcher of the user's presses; none where presses cannot be seen.
    std::unique_ptr<UserInputMonitor> makeUserInputMonitor();
    // The updater `feedUpdater` makes (the release feed's, which lives with the services), or
    // the null one; parented to `parent`.
    SoftwareUpdater* makeSoftwareUpdater(QObject* parent, const std::function<SoftwareUpdater*(QObject*)>& feedUpdater);
    // The system recogniser `load` makes (it lives with the speech engines), or the null one.
    std::shared_ptr<SpeechRecognizer> makeSpeechRecognizer(
        const std::function<std::unique_ptr<SpeechRecognizer>()>& load);

private:
    PlatformLoader(Choice choice, QFuture<bool> secretService);
    bool hasSecretService() const;

    Choice m_choice;
    QFuture<bool> m_secretService;
};

} // namespace tirn
