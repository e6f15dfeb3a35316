#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tirn {

// What the rewrite of a note excerpt sends: the fixed instructions of the transform menu,
// the system text (the whole note as context) and the one user turn.
class NoteTransformPrompt {
public:
    struct QuickAction {
        QString label;
        QString instruction;
    };
    // "Corriger", "Reformuler", "Plus formel", "Plus court", in menu order.
    static const QList<QuickAction>& quickActions();

    // The note content goes in verbatim between "<note>" tags when it is not empty; the
    // vocabulary block follows when there is one.
    static QString systemText(const QString& noteContent, const std::optional<QString>& vocabularyBlock);
    static QString userMessage(const QString& instruction, const QString& excerpt);

    static constexpr int maxTokens = 4096;
};

} // namespace tirn
