#pragma once

#include "ai/ChatMessage.h"

#include <QList>
#include <QString>

#include <optional>

namespace tirn {

// The envelope in which every rewrite by instruction travels: a system text made of the
// optional context blocks and three fixed paragraphs, and one user turn that carries the
// instruction and the text between transcript tags.
class PostProcessPrompt {
public:
    static constexpr int maxTokens = 2048;

    // The text is material to transform, never a message to answer.
    static const QString& contentRule();
    // Only the result, without commentary.
    static const QString& outputRule();
    // The meta block the answer must end with.
    static const QString& metaRule();
    // What a dictation rewrite asks when the mode has no prompt and only the audio was poor.
    static const QString& difficultAudioInstruction();

    // The instruction is taken as is: only an instruction without any character leaves the
    // text without tags.
    static QString userContent(const QString& instruction, const QString& text);
    static QList<ChatMessage> turns(const QString& instruction, const QString& text);
    // Empty or absent blocks are left out.
    static QString systemText(const std::optional<QString>& vocabularyBlock,
                              const std::optional<QString>& learnedStyleBlock = std::nullopt);
};

} // namespace tirn
