/*
 * Writes an error as "code 5 (locked)", or just "code 5" without a detail.
 */
#include "platform/LeaderboardDatabase.h"

namespace tirn {

QString LeaderboardError::localizedDescription() const
{
    QString text = QStringLiteral("code ") + QString::number(code);
    if (!detail.isEmpty())
        text += QStringLiteral(" (") + detail + u')';
    return text;
}

} // namespace tirn
