#pragma once

#include <QList>
#include <QString>

namespace tirn {

// The character style of a piece of rich text: what leaves the application when styled
// text is copied.
struct TextStyle {
    double pointSize = 13.0;
    int weight = 400; // CSS weights: 400 regular, 600 semibold, 700 bold
    bool italic = false;
    bool strikethrough = false;

    bool isBold() const { return weight >= 600; }
    bool operator==(const TextStyle&) const = default;
};

// Text with one style per UTF-16 unit; edits keep the two in step.
struct StyledText {
    QString text;
    QList<TextStyle> styles;

    StyledText() = default;
    StyledText(const QString& t, const TextStyle& style) : text(t), styles(t.size(), style) {}

    void remove(qsizetype position, qsizetype length)
    {
        text.remove(position, length);
        styles.remove(position, length);
    }
    void replace(qsizetype position, qsizetype length, const QString& with)
    {
        const TextStyle style = position < styles.size() ? styles[position] : TextStyle{};
        remove(position, length);
        text.insert(position, with);
        for (qsizetype i = 0; i < with.size(); ++i)
            styles.insert(position + i, style);
    }

    struct Run {
        qsizetype start;
        qsizetype length;
        TextStyle style;
    };
    // Consecutive stretches of one style, in order.
    QList<Run> runs() const
    {
        QList<Run> out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!out.isEmpty() && out.last().style == styles[i])
                ++out.last().length;
            else
                out.append({i, 1, styles[i]});
        }
        return out;
    }
};

} // namespace tirn
