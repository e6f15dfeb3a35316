/*
 * Answers a widget reload request with an atomic count and one log line.
 */
#include "platform/null/NullWidgetCenter.h"

#include "base/DebugLog.h"

namespace tirn {

void NullWidgetCenter::reloadAllTimelines()
{
    ++m_reloads;
    debugLog(QStringLiteral("WIDGET rechargement des widgets ignoré (aucun widget sur ce système)"),
             QStringLiteral("FLOW"));
}

} // namespace tirn
