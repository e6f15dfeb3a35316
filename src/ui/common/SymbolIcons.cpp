#include "ui/common/SymbolIcons.h"

#include <QHash>

namespace tirn {

QString SymbolIcons::themeName(const QString& symbolName)
{
    static const QHash<QString, QString> names = {
        {"mic.fill", "audio-input-microphone"},
        {"record.circle.fill", "media-record"},
        {"doc.on.doc", "edit-copy"},
        {"trash", "edit-delete"},
        {"gearshape", "preferences-system"},
        {"square.and.arrow.down", "document-save"},
        {"arrow.clockwise", "view-refresh"},
        {"xmark", "window-close"},
        {"checkmark", "object-select"},
        {"plus", "list-add"},
        {"minus", "list-remove"},
        {"magnifyingglass", "edit-find"},
        {"note.text", "text-x-generic"},
        {"book", "accessories-dictionary"},
        {"chart.bar", "office-chart-bar"},
        {"clock", "document-open-recent"},
    };
    return names.value(symbolName, symbolName);
}

QIcon SymbolIcons::icon(const QString& symbolName) { return QIcon::fromTheme(themeName(symbolName)); }

} // namespace tirn
