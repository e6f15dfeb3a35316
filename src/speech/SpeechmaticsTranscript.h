#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tirn::SpeechmaticsTranscript {

// The recognised items of a finished Speechmatics job: words and punctuation marks.
struct Item {
    struct Alternative {
        std::optional<QString> content;
    };
    std::optional<QString> type;
    std::optional<QList<Alternative>> alternatives;
    std::optional<QString> attachesTo; // "attaches_to"
};

struct Payload {
    std::optional<QList<Item>> results;
};

// Absent when the body is not a transcript answer.
std::optional<Payload> decode(const QByteArray& body);

// Joins the items into text: words apart, punctuation against the word before it, and a
// mark that attaches to the next item (an opening quotation mark) against the word after.
QString assembleText(const QList<Item>& items);

} // namespace tirn::SpeechmaticsTranscript
