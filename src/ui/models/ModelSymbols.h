#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace tirn {

// The few symbols of the models page, drawn here so that they look the same with any icon
// theme (or none): "checkmark.circle.fill", "xmark.circle.fill", "trash".
class ModelSymbols {
public:
    static QIcon icon(const QString& symbolName, const QColor& color, int size = 16);
};

} // namespace tirn
