#pragma once

#include "platform/KeySymbols.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tirn {

// A key with its modifiers, as a global shortcut is recorded. The key is an X keysym (letters
// in lower case). Written as text such as "Super+Alt+D" in the settings and on screen.
struct KeyCombination {
    enum Modifier : uint8_t {
        Shift = KeySymbols::shift,
        Control = KeySymbols::control,
        Alt = KeySymbols::alt,
        Super = KeySymbols::super
    };

    uint32_t keysym = 0;
    uint8_t modifiers = 0;

    bool operator==(const KeyCombination&) const = default;

    QString toString() const;
    // Accepts the modifiers in any order and case ("Ctrl"/"Control", "Alt", "Shift",
    // "Super"/"Meta"/"Win"); the key is a keysym name ("D", "F5", "space"). A modifier key
    // alone, or an unknown name, is refused.
    static std::optional<KeyCombination> fromString(const QString& text);
    static bool isModifierKeysym(uint32_t keysym);
    // F1 to F35: keys no program types with, so one may serve alone as a shortcut.
    static bool isFunctionKeysym(uint32_t keysym);
    // The combination of a pressed key as recorded (letters in lower case); nothing for a
    // modifier key, which cannot end a combination.
    static std::optional<KeyCombination> fromKeyPress(uint32_t keysym, uint8_t modifiers);
};

} // namespace tirn
