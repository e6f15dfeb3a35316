#include "model/store/TextPartLayout.h"

#include <algorithm>

namespace tirn {

namespace {

// A part may begin at `at`: before an ASCII character, or at the text's end.
bool partMayBeginAt(QStringView text, qsizetype at)
{
    return at <= 0 || at >= text.size() || text[at].unicode() < 0x80;
}

// Where the piece that begins at `from` ends: after a space or a line's end near the target
// length, else before any ASCII character near it, else before the next one further on.
qsizetype pieceEnd(QStringView text, qsizetype from)
{
    const qsizetype latest = from + TextPartLayout::targetLength;
    const qsizetype earliest = from + TextPartLayout::shortest;
    for (qsizetype cut = latest; cut > earliest; --cut) {
        const char16_t before = text[cut - 1].unicode();
        if (text[cut].unicode() < 0x80 && (before == u' ' || before == u'\n'))
            return cut;
    }
    for (qsizetype cut = latest; cut > earliest; --cut)
        if (text[cut].unicode() < 0x80)
            return cut;
    for (qsizetype cut = latest + 1; cut < text.size(); ++cut)
        if (text[cut].unicode() < 0x80)
            return cut;
    return text.size();
}

} // namespace

std::vector<QString> TextPartLayout::split(QStringView text)
{
    std::vector<QString> pieces;
    qsizetype from = 0;
    // The rest goes whole once cutting it would leave a last piece shorter than the others.
    while (text.size() - from > targetLength + shortest) {
        const qsizetype end = pieceEnd(text, from);
        pieces.push_back(text.mid(from, end - from).toString());
        from = end;
    }
    if (from < text.size())
        pieces.push_back(text.mid(from).toString());
    return pieces;
}

TextPartLayout::Plan TextPartLayout::plan(const std::vector<Stored>& stored, const QString& value)
{
    const QStringView whole(value);
    const size_t count = stored.size();
    Plan plan;
    plan.storedCount = count;
    // The parts the value still begins with, then those it still ends with.
    size_t front = 0;
    qsizetype begin = 0;
    while (front < count) {
        const QString& text = stored[front].text;
        if (whole.size() - begin < text.size() || whole.mid(begin, text.size()) != text)
            break;
        begin += text.size();
        ++front;
    }
    size_t back = 0;
    qsizetype end = whole.size();
    while (front + back < count) {
        const QString& text = stored[count - 1 - back].text;
        if (end - begin < text.size() || whole.mid(end - text.size(), text.size()) != text)
            break;
        end -= text.size();
        ++back;
    }
    if (begin == end && front + back == count) {
        plan.keptFront = front;
        plan.keptBack = back;
        return plan;
    }
    // The changed middle begins and ends where a part may; a middle followed by kept parts
    // is no shorter than a part.
    const auto pullFront = [&] {
        --front;
        begin -= stored[front].text.size();
    };
    const auto pullBack = [&] {
        end += stored[count - back].text.size();
        --back;
    };
    while (front > 0 && !partMayBeginAt(whole, begin))
        pullFront();
    while (back > 0 && !partMayBeginAt(whole, end))
        pullBack();
    while (back > 0 && end > begin && end - begin < shortest) {
        if (front > 0)
            pullFront();
        else
            pullBack();
    }
    plan.keptFront = front;
    plan.keptBack = back;
    plan.pieces = split(whole.mid(begin, end - begin));

    const qint64 low = front > 0 ? stored[front - 1].position : 0;
    const qint64 pieces = qint64(plan.pieces.size());
    qint64 step = positionStep;
    if (back > 0) {
        const qint64 high = stored[count - back].position;
        if (high - low <= pieces) {
            // No room left between the kept parts: the whole text is laid out anew.
            plan.keptFront = plan.keptBack = 0;
            plan.pieces = split(whole);
            for (size_t i = 0; i < plan.pieces.size(); ++i)
                plan.positions.push_back(positionStep * qint64(i + 1));
            return plan;
        }
        step = std::min(positionStep, (high - low) / (pieces + 1));
    }
    for (qint64 i = 0; i < pieces; ++i)
        plan.positions.push_back(low + step * (i + 1));
    return plan;
}

} // namespace tirn
