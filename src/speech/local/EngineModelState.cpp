/*
 * Turns a model state into a short text, adding the error message for the failed case alone.
 */
#include "speech/local/EngineModelState.h"

namespace tirn {

QString EngineModelState::debugName() const
{
    switch (m_kind) {
    case Kind::failed:
        return QStringLiteral("failed(") + m_message + QLatin1Char(')');
    case Kind::notLoaded:
        return QStringLiteral("notLoaded");
    case Kind::downloading:
        return QStringLiteral("downloading");
    case Kind::optimizing:
        return QStringLiteral("optimizing");
    case Kind::ready:
        return QStringLiteral("ready");
    }
    // Reached only when m_kind holds none of the enumerators.
    return {};
}

} // namespace tirn
