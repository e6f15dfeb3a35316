#pragma once

#include "base/Expected.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace tirn {

// One learning suggestion as the on-device model generates it: every field a text, empty
// when it does not apply.
struct GenSuggestion {
    QString kind;
    QString title;
    QString rationale;
    QString term;
    QString replacement;
    QString ruleText;
};

// The on-device model's answer to a learning analysis. Generable (see generateOnDevice).
struct GenSuggestionList {
    QList<GenSuggestion> suggestions;

    static QJsonObject generationSchema();
    static Expected<GenSuggestionList, QString> fromGeneratedContent(const QJsonValue& content);
};

} // namespace tirn
