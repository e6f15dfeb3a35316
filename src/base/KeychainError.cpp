/*
 * Formats a keychain failure for logs, joining its kind and its numeric status.
 */
#include "base/KeychainError.h"

namespace tirn {

QString KeychainError::debugDescription() const
{
    const char* name = kind == Kind::saveFailed ? "saveFailed" : "readFailed";
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(status);
}

} // namespace tirn
