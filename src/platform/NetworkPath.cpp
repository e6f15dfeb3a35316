/*
 * Turns a path status into fixed text; a value outside the enum would also read as
 * "requiresConnection".
 */
#include "platform/NetworkPath.h"

namespace tirn {

QString NetworkPath::statusName(Status status)
{
    switch (status) {
    case Status::satisfied:
        return QStringLiteral("satisfied");
    case Status::unsatisfied:
        return QStringLiteral("unsatisfied");
    case Status::requiresConnection:
        break;
    }
    return QStringLiteral("requiresConnection");
}

} // namespace tirn
