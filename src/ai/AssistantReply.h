#pragma once

#include <QString>

#include <optional>

namespace tirn {

// A model's reply split into the discussion to show and the complete text it proposes
// between "<tag>" and "</tag>".
struct AssistantReply {
    QString text;
    std::optional<QString> proposal;

    // Only the first block counts, and only when its first closing tag comes after its first
    // opening one; otherwise the whole reply is discussion. A blank block proposes nothing;
    // a reply that was nothing but the block reads `fallback`.
    static AssistantReply parse(const QString& reply, const QString& tag, const QString& fallback);
};

} // namespace tirn
