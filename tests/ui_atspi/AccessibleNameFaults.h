#pragma once

// What a screen reader user cannot make sense of in a window, a control being known by what a
// screen reader says of it (the label that names it, else its own name; a picker's label, then
// its choice): a control without a name, one
// named by a symbol or a punctuation mark ("✕", "+", "square.grid.2x2"), and two controls of
// one window that share a name, so that the user cannot tell which does what. Two named groups
// may hold controls of the same names (the "Gris" of a symbol's colour and of its
// background), as a screen reader names the group on the way in; rows of a list are named by
// their item, and may repeat when their items do. A picker, read by its choice, is labelled by
// what it is for. Nor may a Tab stop be anything but a control
// (a selectable text aside), nor a window be called a "filler".
#include "AtspiTree.h"
#include "ui/common/SymbolIcons.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <map>

namespace tirn::test {

inline bool isNamedControl(const QString& role)
{
    static const QStringList roles{
        QStringLiteral("push button"),    QStringLiteral("toggle button"), QStringLiteral("check box"),
        QStringLiteral("radio button"),   QStringLiteral("combo box"),     QStringLiteral("spin button"),
        QStringLiteral("slider"),         QStringLiteral("page tab"),      QStringLiteral("link"),
        QStringLiteral("text"),           QStringLiteral("password text"), QStringLiteral("entry"),
        QStringLiteral("list"),           QStringLiteral("table"),         QStringLiteral("tree"),
        QStringLiteral("tree table"),     QStringLiteral("menu item"),     QStringLiteral("check menu item"),
        QStringLiteral("radio menu item")};
    return roles.contains(role);
}

inline bool isRow(const QString& role)
{
    return role == QLatin1String("list item") || role == QLatin1String("table cell")
        || role == QLatin1String("tree item") || role == QLatin1String("table row");
}

// A name that says nothing: no letter and no digit, or a symbol's own name.
inline bool isSymbolName(const QString& name)
{
    static const QRegularExpression wordly(QStringLiteral("[\\p{L}\\p{N}]"));
    static const QRegularExpression dotted(QStringLiteral("^[a-z][a-z0-9]*(\\.[a-z0-9]+)+$"));
    return !wordly.match(name).hasMatch() || dotted.match(name).hasMatch() || SymbolIcons::knows(name);
}

inline QString describeNode(const AtspiNode& node, const std::vector<AtspiNode>& nodes)
{
    // Where it is: the nearest named ancestors, as a user would be told.
    QStringList where;
    for (int at = node.parent; at >= 0 && at < int(nodes.size()) && where.size() < 3; at = nodes[at].parent) {
        if (!nodes[at].name.trimmed().isEmpty())
            where << QStringLiteral("%1 « %2 »").arg(nodes[at].role, nodes[at].name.left(60));
    }
    return QStringLiteral("%1 « %2 » at %3,%4 in %5")
        .arg(node.role, node.spokenName())
        .arg(node.extents.x())
        .arg(node.extents.y())
        .arg(where.join(QStringLiteral(" < ")));
}

// The name of the nearest named group `node` lies in, below its window; empty for none. Two
// groups of one name tell their controls apart no better than none.
inline QString namedGroupOf(const AtspiNode& node, const std::vector<AtspiNode>& nodes)
{
    static const QStringList groups{QStringLiteral("panel"), QStringLiteral("filler"), QStringLiteral("section"),
                                    QStringLiteral("grouping"), QStringLiteral("page tab")};
    for (int at = node.parent; at >= 0 && at < int(nodes.size()); at = nodes[at].parent) {
        const AtspiNode& up = nodes[at];
        if (up.depth == 0)
            return {};
        if (groups.contains(up.role) && !up.name.trimmed().isEmpty())
            return up.name.trimmed();
    }
    return {};
}

// The faults of every shown window of `nodes`.
inline QStringList accessibleNameFaults(const std::vector<AtspiNode>& nodes)
{
    QStringList faults;
    // By window and named group, the controls of each name (folded), for the shared names.
    std::map<std::pair<int, QString>, QHash<QString, std::vector<int>>> byName;
    for (const AtspiNode& node : nodes) {
        if (!node.has("showing") || node.has("defunct"))
            continue;
        const bool control = isNamedControl(node.role);
        if (!control && !isRow(node.role)) {
            // A Tab stop a screen reader can say nothing of (a text to select is read as it is).
            if (node.has("focusable") && node.depth > 0 && node.role != QLatin1String("label"))
                faults << QStringLiteral("focusable without a control's role: ") + describeNode(node, nodes);
            continue;
        }
        const QString name = node.spokenName();
        // A picker's name is its choice: what it is for comes from the label that names it.
        if (node.role == QLatin1String("combo box") && node.labels.join(QString()).trimmed().isEmpty())
            faults << QStringLiteral("a picker read by its choice alone: ") + describeNode(node, nodes);
        if (name.isEmpty())
            faults << QStringLiteral("unnamed: ") + describeNode(node, nodes);
        else if (isSymbolName(name))
            faults << QStringLiteral("named by a symbol: ") + describeNode(node, nodes);
        else if (control)
            byName[{node.window, namedGroupOf(node, nodes)}][name.toCaseFolded()].push_back(node.id);
    }
    // A window the keyboard works in is a window to a screen reader, never a "filler".
    QSet<int> windowsWithTabStops;
    for (const AtspiNode& node : nodes) {
        if (node.depth > 0 && node.has("focusable") && node.has("showing"))
            windowsWithTabStops.insert(node.window);
    }
    for (const AtspiNode& node : nodes) {
        if (node.depth == 0 && node.role == QLatin1String("filler") && windowsWithTabStops.contains(node.id))
            faults << QStringLiteral("a window that is no window: ") + describeNode(node, nodes);
    }
    for (const auto& [group, names] : byName)
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            if (it.value().size() < 2)
                continue;
            QStringList which;
            for (const int id : it.value())
                which << describeNode(nodes[id], nodes);
            faults << QStringLiteral("one name for %1 controls:\n    ").arg(it.value().size())
                    + which.join(QStringLiteral("\n    "));
        }
    return faults;
}

} // namespace tirn::test
