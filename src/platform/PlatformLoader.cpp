/*
 * Decides what kind of session the application runs in and hands out the matching implementation
 * of each platform layer. The first call of shared() reads the environment and the Qt platform,
 * while a worker thread asks the session bus about the Secret Service; the accessors then only
 * consult that stored choice. Some layers live once for the run in function-local statics, others
 * are made anew for each caller. Only choice() and secretStore() need the bus answer, so they
 * alone can block. The Qt application object has to exist before shared() is first called, or the
 * session counts as not graphical.
 */
#include "platform/PlatformLoader.h"

#include "base/DebugLog.h"
#include "base/WorkerPool.h"
#include "platform/linux/AtspiBrowserAddress.h"
#include "platform/linux/AvahiServiceAdvertiser.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/FreedesktopNotifications.h"
#include "platform/linux/FreedesktopSystemSounds.h"
#include "platform/linux/GioNetworkPathMonitor.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "platform/linux/MprisMediaPlayers.h"
#include "platform/linux/PortalFileChooser.h"
#include "platform/linux/ProcProgramToolkits.h"
#include "platform/linux/QtAudioInput.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/linux/X11InputMonitor.h"
#include "platform/linux/X11KeyGrabber.h"
#include "platform/linux/X11KeyboardInjector.h"
#include "platform/linux/X11SelectedTextReader.h"
#include "platform/null/NullApplicationEntries.h"
#include "platform/null/NullAudioInput.h"
#include "platform/null/NullBrowserTabAddress.h"
#include "platform/null/NullClipboard.h"
#include "platform/null/NullDesktopNotifications.h"
#include "platform/null/NullFileChooser.h"
#include "platform/null/NullFrontmostApplication.h"
#include "platform/null/NullKeyGrabber.h"
#include "platform/null/NullKeyboardInjector.h"
#include "platform/null/NullMediaPlayers.h"
#include "platform/null/NullNetworkPathMonitor.h"
#include "platform/null/NullProgramToolkits.h"
#include "platform/null/NullSecretStore.h"
#include "platform/null/NullSelectedTextReader.h"
#include "platform/null/NullServiceAdvertiser.h"
#include "platform/null/NullSoftwareUpdater.h"
#include "platform/null/NullSpeechRecognizer.h"
#include "platform/null/NullSystemSounds.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QtConcurrent>

namespace tirn {

namespace {
const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");
constexpr int notificationIconSize = 64;

// The one instance of the run of the form chosen; the other is never made.
template <typename Layer, typename Desktop, typename Null>
Layer& oneOf(bool useNull)
{
    // Each combination of template arguments has its own pair of statics, built on first use. The
    // flag must stay the same for the whole run, or a later call would build the other form and
    // hand out a second instance.
    if (useNull) {
        static Null none;
        return none;
    }
    static Desktop desktop;
    return desktop;
}
} // namespace

QString PlatformLoader::Choice::description() const
{
    if (forcedNull)
        return QStringLiteral("null (TIRN_PLATFORM)");
    return (x11 ? QStringLiteral("x11") : QStringLiteral("sans X11"))
        + (secretService ? QStringLiteral(", Secret Service") : QStringLiteral(", sans Secret Service"));
}

// A pure function of its arguments, so it can be exercised without a display or a bus. For
// example, "xcb" in a graphical application gives graphical and x11, while "offscreen" gives
// graphical alone.
PlatformLoader::Choice PlatformLoader::decide(const QByteArray& platformVariable, const QString& qtPlatform,
                                              bool graphical, bool secretServiceReachable)
{
    Choice choice;
    // Spaces and case are ignored, so " NULL " also forces the null forms. The early return leaves
    // every other flag false, which is why accessors that test only x11 or graphical still pick
    // the null form here.
    if (platformVariable.trimmed().toLower() == "null") {
        choice.forcedNull = true;
        return choice;
    }
    choice.graphical = graphical;
    choice.x11 = graphical && qtPlatform == QLatin1String("xcb");
    choice.secretService = secretServiceReachable;
    return choice;
}

bool PlatformLoader::secretServiceReachable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // A failed reply yields false from value(), so an error here merely moves on to the second
    // question.
    if (bus.interface()->isServiceRegistered(secretServiceName).value())
        return true;
    // A keyring started on demand is not on the bus until its first caller.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(secretServiceName);
}

PlatformLoader& PlatformLoader::shared()
{
    // The lambda runs once, even if several threads make the first call together; later changes to
    // the environment variable have no effect.
    static PlatformLoader loader = [] {
        const QByteArray variable = qgetenv("TIRN_PLATFORM");
        // The cast gives null for a plain QCoreApplication as well as for no application at all;
        // the platform name is then not asked for and stays empty.
        const bool graphical = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
        const bool forced = variable.trimmed().toLower() == "null";
        // The last argument is a placeholder: the real answer travels in the future, and
        // m_choice.secretService stays false for the whole run.
        const Choice choice =
            decide(variable, graphical ? QGuiApplication::platformName() : QString(), graphical, false);
        // Under TIRN_PLATFORM=null the session bus is not even asked. Otherwise the bus daemon is
        // asked on a worker thread, so that start-up never waits for it; the line comes then.
        if (forced) {
            debugLog(QStringLiteral("APP plateforme : ") + choice.description(), QStringLiteral("FLOW"));
            return PlatformLoader(choice, QtFuture::makeReadyFuture(false));
        }
        // The choice is captured by value because the loader does not exist yet while this task
        // may already be running.
        QFuture<bool> asking = QtConcurrent::run(&workerPool(), [choice] {
            Choice known = choice;
            known.secretService = secretServiceReachable();
            debugLog(QStringLiteral("APP plateforme : ") + known.description(), QStringLiteral("FLOW"));
            return known.secretService;
        });
        return PlatformLoader(choice, asking);
    }();
    return loader;
}

PlatformLoader::PlatformLoader(Choice choice, QFuture<bool> secretService)
    : m_choice(choice), m_secretService(std::move(secretService))
{
}

bool PlatformLoader::hasSecretService() const
{
    // The forced case is tested first, so it never waits. Otherwise result() blocks until the
    // worker has answered; it leaves the value in place, so it can be called again.
    return !m_choice.forcedNull && m_secretService.result();
}

PlatformLoader::Choice PlatformLoader::choice() const
{
    // The answer goes into a copy; reading m_choice directly would miss the Secret Service.
    Choice known = m_choice;
    known.secretService = hasSecretService();
    return known;
}

Clipboard& PlatformLoader::clipboard()
{
    return oneOf<Clipboard, QtClipboard, NullClipboard>(!m_choice.graphical);
}

// The cast gives both branches of the conditional a common pointer type, which two unrelated
// derived pointers lack.
KeyGrabber& PlatformLoader::keyGrabber()
{
    // Made once and kept for the whole run; the display thread is never torn down at exit.
    static KeyGrabber* grabber = m_choice.x11 ? static_cast<KeyGrabber*>(new X11KeyGrabber()) : new NullKeyGrabber();
    return *grabber;
}

// On X11 the first call also creates the application entries and the browser address layer, whose
// references go to the constructor.
FrontmostApplication& PlatformLoader::frontmostApplication()
{
    // Made once and kept for the whole run; the display thread is never torn down at exit.
    static FrontmostApplication* front = m_choice.x11
        ? static_cast<FrontmostApplication*>(new X11FrontmostApplication(applicationEntries(), browserTabAddress()))
        : new NullFrontmostApplication();
    return *front;
}

// The X11 forms of the layers below open their own display connection and cope without one:
// only TIRN_PLATFORM=null replaces them.
KeyboardInjector& PlatformLoader::keyboardInjector()
{
    return oneOf<KeyboardInjector, X11KeyboardInjector, NullKeyboardInjector>(m_choice.forcedNull);
}

SelectedTextReader& PlatformLoader::selectedTextReader()
{
    return oneOf<SelectedTextReader, X11SelectedTextReader, NullSelectedTextReader>(m_choice.forcedNull);
}

// Unlike the two layers above, this one needs Qt itself to run on X11: a graphical session on
// another platform plugin gets the null form too.
ProgramToolkits& PlatformLoader::programToolkits()
{
    return oneOf<ProgramToolkits, ProcProgramToolkits, NullProgramToolkits>(!m_choice.x11);
}

// Each call makes a new store object, and the first may wait for the bus answer.
std::shared_ptr<SecretStore> PlatformLoader::secretStore()
{
    if (!hasSecretService())
        return std::make_shared<NullSecretStore>();
    return std::make_shared<LibsecretSecretStore>();
}

// Also a new object per call, whose lifetime is shared among its holders.
std::shared_ptr<MediaPlayers> PlatformLoader::mediaPlayers()
{
    if (m_choice.forcedNull)
        return std::make_shared<NullMediaPlayers>();
    return std::make_shared<MprisMediaPlayers>();
}

// DesktopEntries supplies its own shared instance, whereas oneOf would construct a separate one,
// so the null form is kept in a static here.
const ApplicationEntries& PlatformLoader::applicationEntries()
{
    if (m_choice.forcedNull) {
        static const NullApplicationEntries none;
        return none;
    }
    return DesktopEntries::shared();
}

const BrowserTabAddress& PlatformLoader::browserTabAddress()
{
    return oneOf<const BrowserTabAddress, const AtspiBrowserAddress, const NullBrowserTabAddress>(m_choice.forcedNull);
}

FileChooser& PlatformLoader::fileChooser()
{
    // Made once for the run: which windows the program's file questions use is logged once.
    static FileChooser* chooser = [this]() -> FileChooser* {
        // Logs the reason and returns the null chooser, which leaves the file questions to the
        // program's own windows.
        const auto own = [](const QString& why) {
            debugLog(QStringLiteral("APP fenêtres de fichiers : celle du programme (") + why + QLatin1Char(')'),
                     QStringLiteral("FLOW"));
            return new NullFileChooser;
        };
        // The display is tested first, so without X11 the logged reason is that one, whatever
        // TIRN_FILE_CHOOSER says. The variable is read only on the first call.
        if (!m_choice.x11)
            return own(QStringLiteral("sans X11"));
        if (qgetenv("TIRN_FILE_CHOOSER").trimmed().toLower() == "window")
            return own(QStringLiteral("TIRN_FILE_CHOOSER=window"));
        return new PortalFileChooser;
    }();
    return *chooser;
}

std::unique_ptr<AudioInput> PlatformLoader::makeAudioInput()
{
    if (m_choice.forcedNull)
        return std::make_unique<NullAudioInput>();
    return std::make_unique<QtAudioInput>();
}

std::unique_ptr<NetworkPathMonitor> PlatformLoader::makeNetworkPathMonitor()
{
    if (m_choice.forcedNull)
        return std::make_unique<NullNetworkPathMonitor>();
    return std::make_unique<GioNetworkPathMonitor>();
}

std::unique_ptr<SystemSounds> PlatformLoader::makeSystemSounds()
{
    if (m_choice.forcedNull)
        return std::make_unique<NullSystemSounds>();
    return std::make_unique<FreedesktopSystemSounds>();
}

std::unique_ptr<DesktopNotifications> PlatformLoader::makeDesktopNotifications()
{
    if (m_choice.forcedNull)
        return std::make_unique<NullDesktopNotifications>();
    FreedesktopNotifications::Sender sender{QCoreApplication::applicationName(), QGuiApplication::desktopFileName(),
                                            QImage()};
    // Pixmaps need a QGuiApplication, so without one the icon stays the null image set above.
    if (m_choice.graphical)
        sender.icon = QGuiApplication::windowIcon().pixmap(notificationIconSize).toImage();
    return std::make_unique<FreedesktopNotifications>(std::move(sender));
}

std::unique_ptr<ServiceAdvertiser> PlatformLoader::makeServiceAdvertiser()
{
    if (m_choice.forcedNull)
        return std::make_unique<NullServiceAdvertiser>();
    return std::make_unique<AvahiServiceAdvertiser>();
}

// The one factory here that answers with nullptr instead of a null form, so callers must check the
// result.
std::unique_ptr<UserInputMonitor> PlatformLoader::makeUserInputMonitor()
{
    if (!m_choice.x11 || m_choice.forcedNull)
        return nullptr;
    return std::make_unique<X11InputMonitor>();
}

// An empty feedUpdater is accepted and gives the null updater. The result is a raw pointer owned
// by its parent; with a null parent the caller has to delete it.
SoftwareUpdater* PlatformLoader::makeSoftwareUpdater(QObject* parent,
                                                     const std::function<SoftwareUpdater*(QObject*)>& feedUpdater)
{
    if (m_choice.forcedNull || !feedUpdater)
        return new NullSoftwareUpdater(parent);
    return feedUpdater(parent);
}

// Here load must hold a callable unless the null forms are forced, since calling an empty
// std::function throws. A null result from it becomes an empty shared_ptr.
std::shared_ptr<SpeechRecognizer> PlatformLoader::makeSpeechRecognizer(
    const std::function<std::unique_ptr<SpeechRecognizer>()>& load)
{
    if (m_choice.forcedNull)
        return std::make_shared<NullSpeechRecognizer>();
    return load();
}

} // namespace tirn
