#include "platform/KeyCombination.h"

#include <QStringList>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace tirn {

namespace {

uint32_t lowerKeysym(uint32_t keysym)
{
    KeySym lower = 0, upper = 0;
    XConvertCase(keysym, &lower, &upper);
    return uint32_t(lower ? lower : keysym);
}

} // namespace

bool KeyCombination::isModifierKeysym(uint32_t keysym)
{
    switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R:
    case XK_Control_L:
    case XK_Control_R:
    case XK_Caps_Lock:
    case XK_Shift_Lock:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
    case XK_ISO_Level3_Shift:
    case XK_ISO_Level5_Shift:
    case XK_Mode_switch:
    case XK_Num_Lock:
        return true;
    default:
        return false;
    }
}

bool KeyCombination::isFunctionKeysym(uint32_t keysym)
{
    return keysym >= XK_F1 && keysym <= XK_F35;
}

std::optional<KeyCombination> KeyCombination::fromKeyPress(uint32_t keysym, uint8_t modifiers)
{
    if (keysym == NoSymbol || isModifierKeysym(keysym))
        return std::nullopt;
    return KeyCombination{lowerKeysym(keysym), uint8_t(modifiers & (Shift | Control | Alt | Super))};
}

QString KeyCombination::toString() const
{
    QStringList parts;
    if (modifiers & Super)
        parts << QStringLiteral("Super");
    if (modifiers & Control)
        parts << QStringLiteral("Ctrl");
    if (modifiers & Alt)
        parts << QStringLiteral("Alt");
    if (modifiers & Shift)
        parts << QStringLiteral("Shift");
    const char* name = XKeysymToString(keysym);
    QString key = name ? QString::fromLatin1(name) : QStringLiteral("0x%1").arg(keysym, 0, 16);
    if (key.size() == 1)
        key = key.toUpper();
    parts << key;
    return parts.join(QLatin1Char('+'));
}

std::optional<KeyCombination> KeyCombination::fromString(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('+'));
    if (parts.isEmpty() || parts.last().trimmed().isEmpty())
        return std::nullopt;
    KeyCombination combination;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString m = parts.at(i).trimmed().toLower();
        if (m == QLatin1String("shift"))
            combination.modifiers |= Shift;
        else if (m == QLatin1String("ctrl") || m == QLatin1String("control"))
            combination.modifiers |= Control;
        else if (m == QLatin1String("alt") || m == QLatin1String("option"))
            combination.modifiers |= Alt;
        else if (m == QLatin1String("super") || m == QLatin1String("meta") || m == QLatin1String("win"))
            combination.modifiers |= Super;
        else
            return std::nullopt;
    }
    const QByteArray keyName = parts.last().trimmed().toLatin1();
    KeySym keysym = XStringToKeysym(keyName.constData());
    if (keysym == NoSymbol && keyName.size() == 1)
        keysym = XStringToKeysym(keyName.toLower().constData());
    if (keysym == NoSymbol || isModifierKeysym(uint32_t(keysym)))
        return std::nullopt;
    combination.keysym = lowerKeysym(uint32_t(keysym));
    return combination;
}

} // namespace tirn
