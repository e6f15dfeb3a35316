#pragma once

// What a screen reader hears of this process as it happens, through the accessibility bus: the
// probe program listens with libatspi (as Orca does) and writes each event of this process it
// receives, while this process's event loop answers its questions about the events' sources.
#include "support/AccessibilityBus.h"
#include "support/Await.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include <memory>
#include <vector>

namespace tirn::test {

struct AtspiEvent {
    QString type; // "object:state-changed:showing"…
    int detail1 = 0;
    QString role;       // of its source, "notification"…
    QString name;       // of its source, as the event came
    QStringList states; // of its source, as the listener read it
};

class AtspiEvents {
public:
    // Starts listening; true once the program's events are known to come through: a label of
    // `window` (a window already on screen, whose focus stays where it is) is shown until it is
    // heard.
    bool start(QWidget* window, QString* problem = nullptr)
    {
        using namespace std::chrono_literals;
        if (!startFor(QCoreApplication::applicationPid(), problem))
            return false;
        const QString check = QStringLiteral("tirn-listener-check-") + QUuid::createUuid().toString(QUuid::Id128);
        auto label = std::make_unique<QLabel>(check, window);
        QElapsedTimer clock;
        clock.start();
        bool through = false;
        while (!through && clock.elapsed() < 10000) {
            label->hide();
            label->show();
            through = spinUntil([&] { return heard(QString(), check); }, 250ms);
        }
        if (!through && problem)
            *problem = QStringLiteral("the program's events do not reach the listener");
        return through;
    }

    // Starts listening to another program (`pid`); true once the listener is ready.
    bool startFor(qint64 pid, QString* problem = nullptr)
    {
        using namespace std::chrono_literals;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), AccessibilityBus::address());
        m_probe.setProcessEnvironment(environment);
        QObject::connect(&m_probe, &QProcess::readyReadStandardOutput, [this] { read(); });
        m_probe.start(QStringLiteral(TIRN_ATSPI_PROBE), {QStringLiteral("listen"), QString::number(pid)});
        if (!m_probe.waitForStarted() || !spinUntil([&] { return m_ready; }, 10s)) {
            if (problem)
                *problem = QStringLiteral("the listener did not start: ")
                    + QString::fromLocal8Bit(m_probe.readAllStandardError());
            return false;
        }
        return true;
    }

    ~AtspiEvents()
    {
        m_probe.kill();
        m_probe.waitForFinished(2000);
    }

    const std::vector<AtspiEvent>& events() const { return m_events; }

    // Whether an event of `role` (any, when empty) whose source is named `name` came, and showed it.
    bool heard(const QString& role, const QString& name) const
    {
        for (const AtspiEvent& e : m_events)
            if (e.type == QLatin1String("object:state-changed:showing") && e.detail1 == 1 && e.name == name
                && (role.isEmpty() || e.role == role))
                return true;
        return false;
    }

    // A notification named `name`, as a screen reader speaks it, within `limit`.
    bool waitForNotification(const QString& name, std::chrono::milliseconds limit)
    {
        return spinUntil([&] { return heard(QStringLiteral("notification"), name); }, limit);
    }

    // The index of the first event from `from` on of that type, detail, role and name, or -1.
    qsizetype find(qsizetype from, const QString& type, int detail1, const QString& role, const QString& name) const
    {
        for (qsizetype i = from; i < qsizetype(m_events.size()); ++i) {
            const AtspiEvent& e = m_events[size_t(i)];
            if (e.type == type && e.detail1 == detail1 && e.role == role && e.name == name)
                return i;
        }
        return -1;
    }

    // The events from `from` on, one a line, for a failure's message.
    QString describe(qsizetype from = 0) const
    {
        QStringList all;
        for (qsizetype i = from; i < qsizetype(m_events.size()); ++i) {
            const AtspiEvent& e = m_events[size_t(i)];
            all << QStringLiteral("%1 %2 %3 «%4»").arg(e.type).arg(e.detail1).arg(e.role, e.name);
        }
        return all.join(QLatin1Char('\n'));
    }

    // The notifications heard, in order, for a failure's message.
    QStringList notifications() const
    {
        QStringList said;
        for (const AtspiEvent& e : m_events)
            if (e.type == QLatin1String("object:state-changed:showing") && e.detail1 == 1
                && e.role == QLatin1String("notification"))
                said << e.name;
        return said;
    }

private:
    void read()
    {
        m_buffer += m_probe.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(m_buffer.left(end)).object();
            m_buffer.remove(0, end + 1);
            if (o.contains(QLatin1String("ready"))) {
                m_ready = true;
                continue;
            }
            if (!o.contains(QLatin1String("type")))
                continue;
            QStringList states;
            for (const QJsonValue& state : o.value(QLatin1String("states")).toArray())
                states << state.toString();
            m_events.push_back({o.value(QLatin1String("type")).toString(), o.value(QLatin1String("detail1")).toInt(),
                                o.value(QLatin1String("role")).toString(), o.value(QLatin1String("name")).toString(),
                                states});
        }
    }

    QProcess m_probe;
    QByteArray m_buffer;
    bool m_ready = false;
    std::vector<AtspiEvent> m_events;
};

} // namespace tirn::test
