#pragma once

#include "platform/FileChooser.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>

namespace tirn {

// The desktop's file chooser through the XDG desktop portal: GNOME's, KDE's or XFCE's, as the
// desktop's portal picks it (`PortalFileRequest` for each question). Whether a portal is there
// is asked of the bus daemon once, at the first question (one that owns its name, or that the
// bus can start), and logged; a portal that then does not take a question within
// `answerWithin` is not asked again during the run. While it is unknown, or once it is known
// missing or silent, questions come back unanswered, for the program's own window. Nothing here
// waits: every call is asynchronous. Main thread.
class PortalFileChooser : public QObject, public FileChooser {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds answerLimit{5000};

    explicit PortalFileChooser(QDBusConnection bus = QDBusConnection::sessionBus(),
                               std::chrono::milliseconds answerWithin = answerLimit, QObject* parent = nullptr);

    void ask(const Question& question, QObject* context, std::function<void(const Answer&)> answered) override;

private:
    enum class Presence { unknown, looking, present, absent, silent };
    struct Waiting {
        Question question;
        QPointer<QObject> context;
        std::function<void(const Answer&)> answered;
    };

    void lookForThePortal();
    void found(bool present, const QString& how);
    void send(Waiting waiting);

    QDBusConnection m_bus;
    std::chrono::milliseconds m_answerWithin;
    Presence m_presence = Presence::unknown;
    QList<Waiting> m_waiting;
};

} // namespace tirn
