#pragma once

#include <QKeySequence>
#include <QString>

#include <optional>

namespace tirn {

// How the screens name the combination a global shortcut has now: the menus as a key
// sequence, the pages as text. Read afresh at each call, so a change shows at the next read.
class GlobalShortcutLabels {
public:
    // "Super+Alt+D"; nothing when the shortcut has no combination.
    static std::optional<QString> text(const QString& name);
    // Empty when the shortcut has no combination.
    static QKeySequence sequence(const QString& name);
};

} // namespace tirn
