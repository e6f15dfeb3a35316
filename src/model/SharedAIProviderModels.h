#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace tirn {

// One language model as published for the family's keyboard.
struct SharedAIModelChoice {
    QString id;
    QString name;
    bool operator==(const SharedAIModelChoice&) const = default;
};

// A configured language-model vendor and its models, as published for the keyboard.
struct SharedAIProviderModels {
    QString id;
    QString name;
    QList<SharedAIModelChoice> models;

    QJsonObject toJson() const;
    bool operator==(const SharedAIProviderModels&) const = default;
};

} // namespace tirn
