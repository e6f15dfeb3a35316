#pragma once

#include "platform/FileChooser.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>

namespace tirn {

// One question to the XDG desktop portal's file chooser (org.freedesktop.portal.FileChooser on
// the session bus): the call, which the portal takes at once with the path of a request object,
// then the request's Response once the user has chosen. Its answer is listened for before the
// call goes, on the path the portal makes from our bus name and a token of ours, so an early
// one is not missed. The portal that does not take the call in time, or leaves the bus while
// the question is up, leaves the question unanswered (to be asked again by the program's own
// window); the desktop's window is closed then, as when the question's context goes. Every
// call is asynchronous. Deletes itself once it has ended. Main thread.
class PortalFileRequest : public QObject {
    Q_OBJECT
public:
    enum class Ending { answered, tooSlow, gone, refused };
    using Ended = std::function<void(const FileChooser::Answer& answer, Ending ending)>;

    // `ended` runs once, unless `context` goes first.
    PortalFileRequest(QDBusConnection bus, const FileChooser::Question& question,
                      std::chrono::milliseconds answerWithin, QObject* context, Ended ended);

    static const QString service;
    // The token each request names itself with; unique within the process.
    static QString nextToken();

private Q_SLOTS:
    void takeResponse(uint response, const QVariantMap& results);

private:
    void call(const FileChooser::Question& question, std::chrono::milliseconds answerWithin);
    void listenOn(const QString& handle);
    void end(const FileChooser::Answer& answer, Ending ending);
    // Closes the desktop's window of this request, without waiting for any answer.
    void close();

    QDBusConnection m_bus;
    QPointer<QObject> m_context;
    Ended m_ended;
    QString m_handle;
    bool m_over = false;
};

} // namespace tirn
