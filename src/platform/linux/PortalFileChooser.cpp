/*
 * Passes file questions to the desktop's portal when there is one, and otherwise hands back a
 * default Answer. The first ask() starts a lookup on the session bus, questions wait in m_waiting
 * until found() settles m_presence, and send() then makes one PortalFileRequest for each. Later
 * questions go by the settled state. A request that is refused or ends too slowly changes that
 * state, so later questions no longer go to the portal.
 */
#include "platform/linux/PortalFileChooser.h"

#include "base/DebugLog.h"
#include "platform/linux/PortalFileRequest.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTimer>

namespace tirn {

namespace {

const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");

void logChooser(const QString& what)
{
    debugLog(QStringLiteral("APP fenêtres de fichiers : ") + what, QStringLiteral("FLOW"));
}

QDBusMessage busCall(const QString& member)
{
    return QDBusMessage::createMethodCall(busService, busPath, busService, member);
}

} // namespace

PortalFileChooser::PortalFileChooser(QDBusConnection bus, std::chrono::milliseconds answerWithin, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_answerWithin(answerWithin)
{
}

void PortalFileChooser::ask(const Question& question, QObject* context, std::function<void(const Answer&)> answered)
{
    Waiting waiting{question, context, std::move(answered)};
    switch (m_presence) {
    case Presence::present:
        send(std::move(waiting));
        return;
    case Presence::absent:
    case Presence::silent:
        // The answer comes from the event loop rather than from inside ask(), and is dropped if
        // `context` is destroyed first.
        QTimer::singleShot(0, context, [answered = std::move(waiting.answered)] { answered(Answer{}); });
        return;
    case Presence::unknown:
        // Queued before the lookup starts: without a bus, found() runs before lookForThePortal()
        // returns and would miss a question added afterwards.
        m_waiting.append(std::move(waiting));
        lookForThePortal();
        return;
    case Presence::looking:
        m_waiting.append(std::move(waiting));
        return;
    }
}

void PortalFileChooser::lookForThePortal()
{
    // Set first, since found() may replace it before this method returns; while it stands, further
    // questions only join the queue.
    m_presence = Presence::looking;
    if (!m_bus.isConnected()) {
        found(false, QStringLiteral("pas de bus de session"));
        return;
    }
    QDBusMessage owned = busCall(QStringLiteral("NameHasOwner"));
    owned << PortalFileRequest::service;
    // The watcher is a child of the chooser, so destroying the chooser ends the lookup. An error
    // or time-out here counts as not on the bus and leads to the second call, so the verdict can
    // take twice m_answerWithin.
    auto* asked = new QDBusPendingCallWatcher(m_bus.asyncCall(owned, int(m_answerWithin.count())), this);
    connect(asked, &QDBusPendingCallWatcher::finished, this, [this, asked] {
        asked->deleteLater();
        const QDBusMessage reply = asked->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && reply.arguments().constFirst().toBool()) {
            found(true, QStringLiteral("sur le bus"));
            return;
        }
        // A portal the bus starts on demand is not on it before its first caller.
        auto* startable = new QDBusPendingCallWatcher(
            m_bus.asyncCall(busCall(QStringLiteral("ListActivatableNames")), int(m_answerWithin.count())), this);
        connect(startable, &QDBusPendingCallWatcher::finished, this, [this, startable] {
            startable->deleteLater();
            const QDBusMessage names = startable->reply();
            const bool can = names.type() == QDBusMessage::ReplyMessage && !names.arguments().isEmpty()
                && names.arguments().constFirst().toStringList().contains(PortalFileRequest::service);
            found(can, can ? QStringLiteral("démarré à la demande") : QStringLiteral("aucun sur le bus de session"));
        });
    });
}

void PortalFileChooser::found(bool present, const QString& how)
{
    m_presence = present ? Presence::present : Presence::absent;
    logChooser(present ? QStringLiteral("sélecteur du bureau par son portail (") + how + QLatin1Char(')')
                       : QStringLiteral("celle du programme (portail du bureau : ") + how + QLatin1Char(')'));
    // The list is taken out before the callbacks run, as one of them may call ask() again;
    // m_presence is already settled by then, so such a question is not queued.
    for (Waiting& waiting : std::exchange(m_waiting, {})) {
        if (!waiting.context)
            continue;
        if (present)
            send(std::move(waiting));
        else
            waiting.answered(Answer{});
    }
}

void PortalFileChooser::send(Waiting waiting)
{
    if (!waiting.context)
        return;
    // The request may end after the chooser is gone; the question is still answered, and only the
    // chooser's state is left untouched.
    QPointer<PortalFileChooser> self(this);
    auto answered = std::move(waiting.answered);
    new PortalFileRequest(m_bus, waiting.question, m_answerWithin, waiting.context,
                          [self, answered](const Answer& answer, PortalFileRequest::Ending ending) {
                              // With several questions open, the first to time out changes the
                              // state and logs it; the others that time out find it changed and
                              // just pass on their answer.
                              if (self && ending == PortalFileRequest::Ending::tooSlow
                                  && self->m_presence == Presence::present) {
                                  self->m_presence = Presence::silent;
                                  logChooser(QStringLiteral("le portail du bureau ne répond pas : celle du "
                                                            "programme pour la suite"));
                              } else if (ending == PortalFileRequest::Ending::gone) {
                                  // m_presence is left alone here, so a later question can try the
                                  // portal again.
                                  logChooser(QStringLiteral("le portail du bureau a quitté le bus pendant la "
                                                            "question : celle du programme"));
                              } else if (self && ending == PortalFileRequest::Ending::refused) {
                                  // A portal without a file chooser refuses every question alike.
                                  self->m_presence = Presence::absent;
                                  logChooser(QStringLiteral("le portail du bureau refuse la question : celle du "
                                                            "programme"));
                              }
                              answered(answer);
                          });
}

} // namespace tirn
