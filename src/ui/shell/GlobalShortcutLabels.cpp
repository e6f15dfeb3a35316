#include "ui/shell/GlobalShortcutLabels.h"

#include "dictation/DictationShortcuts.h"
#include "platform/GlobalShortcuts.h"

namespace tirn {

std::optional<QString> GlobalShortcutLabels::text(const QString& name)
{
    DictationShortcuts::shared(); // declares the dictation names with their defaults
    const auto combination = GlobalShortcuts::shared().combination(name);
    if (!combination)
        return std::nullopt;
    return combination->toString();
}

QKeySequence GlobalShortcutLabels::sequence(const QString& name)
{
    auto written = text(name);
    if (!written)
        return {};
    // Qt calls the Super modifier Meta.
    written->replace(QStringLiteral("Super+"), QStringLiteral("Meta+"));
    return QKeySequence::fromString(*written, QKeySequence::PortableText);
}

} // namespace tirn
