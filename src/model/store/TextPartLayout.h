#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace tirn {

// How a long text is cut into the parts the store keeps it in, and which parts a new value of
// it rewrites: the parts it still begins and ends with are kept, and only the changed middle is
// cut anew, so that a key typed into a long note rewrites a part or two, not the note. Each
// part ends before an ASCII character (or at the text's end), where folding the parts one by
// one gives exactly the fold of the whole; all but the last are at least `shortest` long.
class TextPartLayout {
public:
    // Texts at least this long (in QString units) are kept in parts.
    static constexpr qsizetype minimumLength = 64 * 1024;
    // The length a part is cut at, and the least a part other than the last has.
    static constexpr qsizetype targetLength = 4096;
    static constexpr qsizetype shortest = targetLength / 2;
    // The distance between the positions of parts written one after the other, which leaves
    // room for parts cut in between later.
    static constexpr qint64 positionStep = qint64(1) << 20;

    struct Stored {
        qint64 id = 0;
        qint64 position = 0;
        QString text;
    };
    // What a new value does to the stored parts: the first `keptFront` and the last
    // `keptBack` stay; those in between go, and `pieces` are written at `positions` instead.
    struct Plan {
        size_t keptFront = 0;
        size_t keptBack = 0;
        std::vector<QString> pieces;
        std::vector<qint64> positions;
        bool unchanged() const { return pieces.empty() && keptFront + keptBack == storedCount; }
        size_t storedCount = 0;
    };

    static bool keptInParts(qsizetype length) { return length >= minimumLength; }
    // The pieces a text is cut into.
    static std::vector<QString> split(QStringView text);
    // What writing `value` over the parts `stored` (in their order) takes.
    static Plan plan(const std::vector<Stored>& stored, const QString& value);
};

} // namespace tirn
