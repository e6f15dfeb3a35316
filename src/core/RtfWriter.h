#pragma once

#include "base/StyledText.h"

#include <QByteArray>

namespace tirn {

// Writes styled text as an RTF document (one font, sizes, bold, italic, strikethrough).
// Non-ASCII characters are written as \u escapes, so any text survives.
class RtfWriter {
public:
    static QByteArray write(const StyledText& text, const QString& fontFamily = QStringLiteral("Helvetica"));
};

} // namespace tirn
