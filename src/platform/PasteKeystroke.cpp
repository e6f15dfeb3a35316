#include "platform/PasteKeystroke.h"

#include <QHash>
#include <QStringList>

#include <optional>

namespace tirn {

namespace {

// Each terminal's own keystroke, as its Debian package ships it (checked on X11 against the
// package where Debian has one). The keys are lower-case WM_CLASS parts.
const QHash<QString, PasteKeystroke>& terminals()
{
    static const QHash<QString, PasteKeystroke> table = [] {
        QHash<QString, PasteKeystroke> t;
        // Shift+Insert pastes PRIMARY; Ctrl+Shift+V reaches the program as ^V.
        for (const QString& name : QStringLiteral("xterm uxterm urxvt rxvt rxvt-unicode eterm").split(u' '))
            t.insert(name, PasteKeystroke::shiftInsert);
        // Ctrl+Shift+V pastes the clipboard.
        const QString clipboardKey =
            QStringLiteral("gnome-terminal gnome-terminal-server konsole alacritty kitty terminator tilix "
                           "xfce4-terminal mate-terminal lxterminal qterminal st st-256color termite wezterm "
                           "org.wezfurlong.wezterm foot sakura guake tilda yakuake terminology roxterm kgx "
                           "org.gnome.console ptyxis org.gnome.ptyxis cool-retro-term hyper tabby zutty contour "
                           "ghostty com.mitchellh.ghostty");
        for (const QString& name : clipboardKey.split(u' '))
            t.insert(name, PasteKeystroke::ctrlShiftV);
        return t;
    }();
    return table;
}

std::optional<PasteKeystroke> terminalKeystroke(const QString& instance, const QString& windowClass)
{
    // The class names the program; the instance is often the command it runs (Eterm's is).
    for (const QString& part : {windowClass, instance}) {
        const auto it = terminals().constFind(part.toLower());
        if (it != terminals().constEnd())
            return *it;
    }
    return std::nullopt;
}

} // namespace

PasteKeystroke paste_keystroke::forWindowClass(const QString& instance, const QString& windowClass)
{
    return terminalKeystroke(instance, windowClass).value_or(PasteKeystroke::ctrlV);
}

bool paste_keystroke::readsSelection(PasteKeystroke keystroke)
{
    return keystroke == PasteKeystroke::shiftInsert;
}

} // namespace tirn
