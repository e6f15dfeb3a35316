#pragma once

#include "model/RecordingState.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

class TranscriptionMode;

// What the tray menu needs of the dictation controller: its observable state, the last text
// and the active mode, and the entry points the menu's items call.
class MenuBarDictation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual RecordingState state() const = 0;
    virtual std::optional<QString> lastText() const = 0;
    virtual std::optional<QUuid> activeModeID() const = 0;

    // Starts a dictation as the global shortcut does (pasted, with the overlay).
    virtual QCoro::Task<> start() = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual void cancel() = 0;
    virtual void selectMode(const TranscriptionMode& mode) = 0;
    virtual QCoro::Task<> transformSelection(QString instruction) = 0;

Q_SIGNALS:
    // The state, the last text or the active mode changed.
    void changed();
};

} // namespace tirn
