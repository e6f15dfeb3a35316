#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tirn {

// What a shortcut's text says, in X keysyms and modifier bits, without Qt: the launcher reads the
// user's shortcut with it before the program's libraries are loaded, and `KeyCombination` is
// built on it.
class KeySymbols {
public:
    enum Modifier : uint8_t { shift = 1, control = 2, alt = 4, super = 8 };

    struct Combination {
        uint32_t keysym = 0; // letters in lower case
        uint8_t modifiers = 0;
    };

    // Modifiers in any order and case ("Ctrl"/"Control", "Alt", "Shift", "Super"/"Meta"/"Win"),
    // then a keysym name ("D", "F5", "space"). A modifier key alone, or an unknown name, is
    // nothing.
    static std::optional<Combination> parse(std::string_view text);
    static bool isModifier(uint32_t keysym);
    static bool isFunctionKey(uint32_t keysym);
    static uint32_t lowerCase(uint32_t keysym);
};

} // namespace tirn
