#pragma once

#include "platform/ProgramToolkits.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QPair>

namespace tirn {

// Tells a program's toolkit by the libraries its process maps (/proc/<pid>/maps), read on a
// worker of its own: GTK 2, 3 and 4, Qt 4, 5 and 6, Java's X11 toolkit and EFL's follow the
// clipboard's owner; a process that maps none of them does not. A library loaded on the way
// (Tk's libX11 loads libXcursor, which maps libXfixes) says nothing: only the toolkits count.
// What is found is kept by process and its start time (/proc/<pid>/stat), so that a process id
// taken again by another program is looked at afresh.
class ProcProgramToolkits : public ProgramToolkits {
public:
    // At most this many windows' looks are kept; the workers keep as many processes'.
    static constexpr qsizetype keptLooks = 64;
    // A process mapping more than this (far more than any toolkit's) is not looked at further.
    static constexpr qint64 mapsLimit = 16 * 1024 * 1024;

    void lookAt(quint64 window, qint64 process) override;
    std::optional<bool> followsClipboardOwner(quint64 window, qint64 process) const override;

    // From the text of a process's maps: whether one of its libraries is a toolkit that follows
    // the clipboard's owner; nothing when the maps could not be read.
    static std::optional<bool> followsFromMaps(const std::optional<QByteArray>& maps);
    // The start time in a process's stat line (clock ticks since boot); nothing when it has none.
    static std::optional<quint64> startTimeFromStat(const QByteArray& stat);
    // The look itself, for the process of this machine with that id: reads /proc, on a worker.
    static std::optional<bool> look(qint64 process);

private:
    QHash<QPair<quint64, qint64>, QFuture<std::optional<bool>>> m_looks;
};

} // namespace tirn
