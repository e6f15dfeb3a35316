/*
 * Works out, from the environment, the command line and the settings file alone, where the profile
 * and its settings lie, whether shortcuts will be grabbed on X11, and which key combinations to
 * grab. The shortcuts' path runs from the settings file's whole text through a small forward-only
 * JSON reader, once per shortcut, to the key parser, with a built-in default where the file gives
 * no text. The reader's functions share one position in the text; each returns false at the first
 * thing it can't accept, and that false travels up until the whole text counts as unreadable.
 */
#include "launcher/LaunchSettings.h"

#include "platform/KeySymbols.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tirn {

namespace {

// $name when it is an absolute path, else the home's `fallback` (Qt's home: $HOME, else the root).
std::string xdgFolder(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    // An unset and an empty HOME both give the root, so the fallback ".config" then becomes
    // "/.config".
    std::string base = home && home[0] ? home : "/";
    if (base.back() != '/')
        base += '/';
    return base + fallback;
}

// Reads a JSON text as Qt's reader does, far enough to tell what the settings keep under a key.
class JsonText {
public:
    explicit JsonText(std::string_view text) : m_text(text) {}

    // The text kept under `key` of a settings file (`SettingsSuite::encodeValue`: an object whose
    // "type" is "string" and whose "value" is that text).
    std::optional<std::string> settingText(std::string_view key)
    {
        std::optional<std::string> found;
        const bool whole = members(0, [&](std::string_view name) {
            if (name != key)
                return value(1);
            // A repeated key starts afresh, so the last one decides, even when it holds no text
            // and the earlier one did.
            found.reset();
            // A value of another shape is still read through, because the position must pass it
            // and a fault in it must refuse the file.
            if (peek() != '{')
                return value(1);
            std::optional<std::string> type, text;
            const bool read = members(1, [&](std::string_view field) {
                if (field != "type" && field != "value")
                    return value(2);
                std::optional<std::string>& kept = field == "type" ? type : text;
                kept.reset();
                if (peek() != '"')
                    return value(2);
                kept.emplace();
                return string(&*kept);
            });
            // Judged only once the object is closed, so "type" and "value" may come in either
            // order. A "string" type with no text value leaves nothing found.
            if (read && type == "string")
                found = std::move(text);
            return read;
        });
        space();
        // Anything but white space after the closing brace refuses the file, even if the key was
        // already found.
        return whole && m_at == m_text.size() ? found : std::nullopt;
    }

private:
    // Walks an object's members, `each` reading a member's value once its name is read.
    template <typename Each>
    bool members(int depth, Each each)
    {
        // The callback must consume exactly one value, since a comma or the closing brace is
        // expected right after it. After a comma the loop asks for another name, so {"a":1,} is
        // refused.
        space();
        if (depth > deepest || !take('{'))
            return false;
        space();
        if (take('}'))
            return true;
        for (;;) {
            std::string name;
            space();
            if (!string(&name))
                return false;
            space();
            if (!take(':'))
                return false;
            space();
            if (!each(std::string_view(name)))
                return false;
            space();
            if (take(','))
                continue;
            return take('}');
        }
    }

    // Bounds the recursion of value, members and items, so that a deeply nested file is refused
    // instead of exhausting the stack.
    static constexpr int deepest = 1024;

    // The end of the text reads as '\0', which no caller accepts, so the checks built on peek and
    // take fail there without a bounds test of their own.
    char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    void space()
    {
        // strchr also finds the string's terminator, so without the last test a NUL byte in the
        // text would pass for white space.
        while (m_at < m_text.size() && std::strchr(" \t\r\n", m_text[m_at]) && m_text[m_at] != '\0')
            ++m_at;
    }
    bool literal(std::string_view word)
    {
        if (m_text.substr(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }
    bool digits()
    {
        const size_t from = m_at;
        while (peek() >= '0' && peek() <= '9')
            ++m_at;
        return m_at > from;
    }
    bool number()
    {
        // The number is only checked and stepped over, as no caller needs it: -1.5e+3 passes,
        // while "-", "1." and "1e" fail for want of digits.
        take('-');
        if (!digits())
            return false;
        if (take('.') && !digits())
            return false;
        if (take('e') || take('E')) {
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        return true;
    }
    bool hex4(unsigned& unit)
    {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            const int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'             ? c - 'a' + 10
                : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                                   : -1;
            if (digit < 0)
                return false;
            unit = unit * 16 + unsigned(digit);
            ++m_at;
        }
        return true;
    }
    // Encodes one code point in one to four bytes. For 0xe9, the second branch gives 0xc0 | 3 =
    // 0xc3, then 0x80 | 0x29 = 0xa9.
    static void appendUtf8(std::string& out, unsigned point)
    {
        if (point < 0x80) {
            out += char(point);
        } else if (point < 0x800) {
            out += char(0xc0 | (point >> 6));
            out += char(0x80 | (point & 0x3f));
        } else if (point < 0x10000) {
            out += char(0xe0 | (point >> 12));
            out += char(0x80 | ((point >> 6) & 0x3f));
            out += char(0x80 | (point & 0x3f));
        } else {
            out += char(0xf0 | (point >> 18));
            out += char(0x80 | ((point >> 12) & 0x3f));
            out += char(0x80 | ((point >> 6) & 0x3f));
            out += char(0x80 | (point & 0x3f));
        }
    }
    bool escape(std::string& out)
    {
        const char c = peek();
        // At the end of the text this steps one past it; the default case then fails, and nothing
        // indexes the text from there.
        ++m_at;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u': {
            unsigned unit = 0;
            if (!hex4(unit))
                return false;
            if (unit >= 0xd800 && unit < 0xdc00 && literal("\\u")) {
                unsigned low = 0;
                if (!hex4(low) || low < 0xdc00 || low >= 0xe000)
                    return false;
                unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
            }
            appendUtf8(out, unit);
            return true;
        }
        default:
            return false;
        }
    }
    // With a null `out` the string is checked and dropped. Otherwise `out` is set only at the
    // closing quote, so an unterminated string leaves it as it was.
    bool string(std::string* out)
    {
        if (!take('"'))
            return false;
        std::string text;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') {
                if (out)
                    *out = std::move(text);
                return true;
            }
            if (c == '\\') {
                if (!escape(text))
                    return false;
            } else {
                text += c;
            }
        }
        return false;
    }
    // Expects the position on the value's first character: callers skip white space beforehand.
    bool value(int depth)
    {
        if (depth > deepest)
            return false;
        switch (peek()) {
        case '"':
            return string(nullptr);
        case '{':
            return members(depth, [&](std::string_view) { return value(depth + 1); });
        case '[':
            return items(depth);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            // The end of the text and stray characters land here too, and fail for lack of a
            // digit.
            return number();
        }
    }
    bool items(int depth)
    {
        take('[');
        space();
        if (take(']'))
            return true;
        for (;;) {
            space();
            if (!value(depth + 1))
                return false;
            space();
            if (take(','))
                continue;
            return take(']');
        }
    }

    // Only a view, so the caller's text must outlive the reader.
    std::string_view m_text;
    // Never moves back, so a reader answers a single settingText call; a second key needs a new
    // reader.
    size_t m_at = 0;
};

// The names, settings keys and defaults the program gives its dictation shortcuts
// (`DictationShortcuts`, `GlobalShortcuts::settingsKey`).
struct Shortcut {
    const char* id;
    const char* defaultText; // none when empty
};
// The empty default leaves pushToTalk without a combination until the user chooses one.
constexpr Shortcut dictationShortcutsOfTheProgram[] = {{"toggleDictation", "Super+Alt+D"}, {"pushToTalk", ""}};

} // namespace

std::string LaunchSettings::profileLockFile()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share") + "/tirn/instance.lock";
}

std::string LaunchSettings::settingsFile()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config") + "/tirn/settings.json";
}

bool LaunchSettings::shortcutsOnX11(int argc, char* argv[])
{
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    if (variable("TIRN_PLATFORM") == "null" || variable("DISPLAY").empty())
        return false;
    // Qt's platform: the argument's, else the variable's (the first of a list), else X11's unless
    // the session is Wayland's.
    std::string platform = variable("QT_QPA_PLATFORM");
    // Stops one short of the end because the option's value is the next argument; when the option
    // is repeated, the last one wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platform = argv[i + 1];
    if (platform.empty())
        return variable("XDG_SESSION_TYPE") != "wayland";
    // Cuts at the first separator: "xcb;wayland" counts as X11, "wayland;xcb" doesn't. Without a
    // separator the whole text is compared.
    return platform.substr(0, platform.find_first_of(";:")) == "xcb";
}

std::vector<X11EarlyKeyGrab::Wanted> LaunchSettings::dictationShortcuts()
{
    std::ifstream file(settingsFile(), std::ios::binary);
    std::ostringstream text;
    // A file that can't be opened leaves the text empty, which doesn't parse, so each shortcut
    // falls back to its default.
    if (file)
        text << file.rdbuf();
    return dictationShortcutsIn(text.str());
}

std::vector<X11EarlyKeyGrab::Wanted> LaunchSettings::dictationShortcutsIn(std::string_view settings)
{
    std::vector<X11EarlyKeyGrab::Wanted> wanted;
    for (const Shortcut& shortcut : dictationShortcutsOfTheProgram) {
        // No stored text means the default, whereas a stored empty text is a choice and doesn't
        // bring the default back.
        const std::optional<std::string> chosen = settingText(settings, std::string("tirn.shortcut.") + shortcut.id);
        // An empty or unreadable choice is none.
        const std::optional<KeySymbols::Combination> combination =
            KeySymbols::parse(chosen ? *chosen : std::string(shortcut.defaultText));
        if (combination)
            wanted.push_back({shortcut.id, *combination});
    }
    return wanted;
}

std::optional<std::string> LaunchSettings::settingText(std::string_view settings, std::string_view key)
{
    return JsonText(settings).settingText(key);
}

} // namespace tirn
