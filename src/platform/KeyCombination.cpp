/*
 * Makes combinations from key presses and from text, and writes them back as text, with
 * `KeySymbols` doing the parsing and sorting of keys. Both ways in put letters in lower case, so a
 * recorded press equals the same chord read from the settings.
 */
#include "platform/KeyCombination.h"

#include <QStringList>

#include <X11/Xlib.h>

namespace tirn {

bool KeyCombination::isModifierKeysym(uint32_t keysym)
{
    return KeySymbols::isModifier(keysym);
}

bool KeyCombination::isFunctionKeysym(uint32_t keysym)
{
    return KeySymbols::isFunctionKey(keysym);
}

std::optional<KeyCombination> KeyCombination::fromKeyPress(uint32_t keysym, uint8_t modifiers)
{
    if (keysym == NoSymbol || isModifierKeysym(keysym))
        return std::nullopt;
    // Other modifier bits are dropped, or equal chords would differ. A press of "D" with Shift and
    // Alt gives the keysym of "d" and 1 + 4 = 5, written "Alt+Shift+D".
    return KeyCombination{KeySymbols::lowerCase(keysym), uint8_t(modifiers & (Shift | Control | Alt | Super))};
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
    // Only one-character names are raised: a longer one such as "space" must keep its case to be
    // found again by `fromString`.
    if (key.size() == 1)
        key = key.toUpper();
    parts << key;
    return parts.join(QLatin1Char('+'));
}

std::optional<KeyCombination> KeyCombination::fromString(const QString& text)
{
    const std::optional<KeySymbols::Combination> parsed = KeySymbols::parse(text.toStdString());
    if (!parsed)
        return std::nullopt;
    return KeyCombination{parsed->keysym, parsed->modifiers};
}

} // namespace tirn
