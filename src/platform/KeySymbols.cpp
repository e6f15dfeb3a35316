/*
 * Reads a shortcut's text into a keysym and modifier bits, and tells modifier and function keys
 * from others. `parse` takes each word before a plus sign as a modifier and the rest as the key,
 * which then passes `isModifier` and `lowerCase`. Nothing is kept between calls.
 */
#include "platform/KeySymbols.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace tirn {

namespace {

std::string_view trimmed(std::string_view text)
{
    // The cast matters: `isspace` is undefined for a negative `char`, which a UTF-8 byte can be.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    // Bytes from 0x80 up stay as they are, so the locale cannot alter parts of a UTF-8 character.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(c < 0x80 ? std::tolower(c) : c); });
    return out;
}

std::optional<uint8_t> modifierNamed(std::string_view name)
{
    const std::string m = lowered(trimmed(name));
    if (m == "shift")
        return KeySymbols::shift;
    if (m == "ctrl" || m == "control")
        return KeySymbols::control;
    if (m == "alt" || m == "option")
        return KeySymbols::alt;
    if (m == "super" || m == "meta" || m == "win")
        return KeySymbols::super;
    return std::nullopt;
}

} // namespace

std::optional<KeySymbols::Combination> KeySymbols::parse(std::string_view text)
{
    text = trimmed(text);
    Combination combination;
    // "super + Alt+D" gives 8, then 4, so modifiers 12, and leaves "D". In "Ctrl++" the second
    // plus has an empty word before it and the text is refused; that key has to be written by
    // name, "Ctrl+plus".
    for (size_t plus = text.find('+'); plus != std::string_view::npos; plus = text.find('+')) {
        const std::optional<uint8_t> modifier = modifierNamed(text.substr(0, plus));
        if (!modifier)
            return std::nullopt;
        combination.modifiers |= *modifier;
        text.remove_prefix(plus + 1);
    }
    const std::string keyName(trimmed(text));
    if (keyName.empty())
        return std::nullopt;
    // Keysym names depend on case, so the name is tried as written, and only a single character is
    // tried again in lower case.
    KeySym keysym = XStringToKeysym(keyName.c_str());
    if (keysym == NoSymbol && keyName.size() == 1)
        keysym = XStringToKeysym(lowered(keyName).c_str());
    if (keysym == NoSymbol || isModifier(uint32_t(keysym)))
        return std::nullopt;
    combination.keysym = lowerCase(uint32_t(keysym));
    return combination;
}

// Lock keys and level shifts such as AltGr count too, though they have no bit in `Modifier`.
bool KeySymbols::isModifier(uint32_t keysym)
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

bool KeySymbols::isFunctionKey(uint32_t keysym)
{
    // Works as a range because the keysyms of F1 to F35 are consecutive.
    return keysym >= XK_F1 && keysym <= XK_F35;
}

uint32_t KeySymbols::lowerCase(uint32_t keysym)
{
    KeySym lower = 0, upper = 0;
    XConvertCase(keysym, &lower, &upper);
    // A key without case, such as F5, comes back unchanged.
    return uint32_t(lower ? lower : keysym);
}

} // namespace tirn
