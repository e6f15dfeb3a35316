#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace tirn::test {

// The first place where an object of `json` lists a member after one with a larger key
// ("" when every object, nested ones included, has its keys in ascending order). Reads the
// text itself: a parsed document no longer knows the order.
inline QString firstUnsortedKey(const QByteArray& json)
{
    struct Level {
        bool isObject;
        QByteArray lastKey;
        bool hasKey;
    };
    std::vector<Level> levels;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '{' || c == '[') {
            levels.push_back({c == '{', {}, false});
        } else if (c == '}' || c == ']') {
            levels.pop_back();
        } else if (c == '"') {
            QByteArray text;
            for (++i; i < json.size() && json[i] != '"'; ++i) {
                if (json[i] == '\\')
                    text.append(json[i++]);
                text.append(json[i]);
            }
            qsizetype j = i + 1;
            while (j < json.size() && (json[j] == ' ' || json[j] == '\n'))
                ++j;
            if (j < json.size() && json[j] == ':' && !levels.empty() && levels.back().isObject) {
                Level& level = levels.back();
                if (level.hasKey && !(level.lastKey < text))
                    return QString::fromUtf8(level.lastKey + " > " + text);
                level.lastKey = text;
                level.hasKey = true;
            }
        }
    }
    return QString();
}

} // namespace tirn::test
