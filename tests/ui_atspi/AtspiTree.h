#pragma once

// What a screen reader reads of this process's windows, through the accessibility bus: the
// probe program walks them with libatspi while this process's event loop answers it.
#include "support/AccessibilityBus.h"
#include "support/Await.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>
#include <QTimer>

#include <vector>

namespace tirn::test {

struct AtspiNode {
    int id = 0;
    int parent = -1;
    // The id of its window (the node of depth 0 it lies under).
    int window = 0;
    int depth = 0;
    QString role; // libatspi's name of the role: "push button", "text", "list item"…
    QString name;
    QString description;
    QStringList labels; // the names of the nodes that label it
    QStringList states;
    QRect extents;

    bool has(const char* state) const { return states.contains(QLatin1String(state)); }
    // What a screen reader says for it: its labels, else its name; a picker's choice after.
    QString spokenName() const
    {
        if (labels.isEmpty())
            return name.trimmed();
        const QString label = labels.join(QLatin1Char(' ')).trimmed();
        return role == QLatin1String("combo box") ? label + QLatin1Char(' ') + name.trimmed() : label;
    }
};

// Every node of this process's windows (of the one at `window`, in screen coordinates, when
// given), in the order of a walk; empty, with `problem` set, when the probe could not read them.
// Another program's, when given its process (whose own event loop answers the probe).
inline std::vector<AtspiNode> readAccessibleTree(const QRect& window = {}, QString* problem = nullptr, qint64 pid = 0)
{
    using namespace std::chrono_literals;
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), AccessibilityBus::address());
    probe.setProcessEnvironment(environment);
    QStringList arguments{QStringLiteral("tree"), QString::number(pid ? pid : QCoreApplication::applicationPid())};
    if (window.isValid())
        arguments << QString::number(window.x()) << QString::number(window.y()) << QString::number(window.width())
                  << QString::number(window.height());
    probe.start(QStringLiteral(TIRN_ATSPI_PROBE), arguments);
    QByteArray out;
    QObject::connect(&probe, &QProcess::readyReadStandardOutput, [&] { out += probe.readAllStandardOutput(); });
    // The event loop waits for the probe's questions rather than polling for them: a walk asks
    // several for each node.
    bool ended = false;
    if (probe.waitForStarted()) {
        QEventLoop loop;
        QObject::connect(&probe, &QProcess::finished, &loop, [&] {
            ended = true;
            loop.quit();
        });
        QTimer::singleShot(120s, &loop, &QEventLoop::quit);
        if (probe.state() != QProcess::NotRunning)
            loop.exec();
        ended = ended || probe.state() == QProcess::NotRunning;
    }
    out += probe.readAllStandardOutput();
    std::vector<AtspiNode> nodes;
    bool whole = false;
    for (const QByteArray& line : out.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        if (o.contains(QLatin1String("end"))) {
            whole = true;
            continue;
        }
        if (o.contains(QLatin1String("error"))) {
            if (problem)
                *problem = o.value(QLatin1String("error")).toString() + QLatin1Char('\n')
                    + QString::fromLocal8Bit(probe.readAllStandardError());
            return {};
        }
        AtspiNode node;
        node.id = o.value(QLatin1String("id")).toInt();
        node.parent = o.value(QLatin1String("parent")).toInt();
        node.window = o.value(QLatin1String("window")).toInt();
        node.depth = o.value(QLatin1String("depth")).toInt();
        node.role = o.value(QLatin1String("role")).toString();
        node.name = o.value(QLatin1String("name")).toString();
        node.description = o.value(QLatin1String("description")).toString();
        for (const QJsonValue& label : o.value(QLatin1String("labels")).toArray())
            node.labels << label.toString();
        for (const QJsonValue& state : o.value(QLatin1String("states")).toArray())
            node.states << state.toString();
        const QJsonArray r = o.value(QLatin1String("extents")).toArray();
        if (r.size() == 4)
            node.extents = QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
        nodes.push_back(node);
    }
    if (!ended || !whole || nodes.empty()) {
        if (problem)
            *problem = QStringLiteral("the probe read no whole window: ")
                + QString::fromLocal8Bit(probe.readAllStandardError());
        return {};
    }
    return nodes;
}

} // namespace tirn::test
