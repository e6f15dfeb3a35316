#pragma once

#include "sync/CloudError.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

namespace tirn {

// One step of the store's mirror, announced when it starts and again when it ends, on the
// main thread, through the notification centre under `notificationName` with the event in
// the payload under `payloadKey`.
struct MirroringEvent {
    // The kinds by their numbers: observers name them from these.
    enum Kind { setup = 0, import = 1, exportChanges = 2 };

    QUuid identifier;
    int type = setup;
    QDateTime startDate;
    std::optional<QDateTime> endDate; // present once the step has ended
    bool succeeded = false;
    std::optional<CloudError> error;

    bool hasEnded() const { return endDate.has_value(); }

    static inline const QString notificationName = QStringLiteral("Tirn.CloudMirrorEventChanged");
    static inline const QString payloadKey = QStringLiteral("event");
};

} // namespace tirn

Q_DECLARE_METATYPE(tirn::MirroringEvent)
