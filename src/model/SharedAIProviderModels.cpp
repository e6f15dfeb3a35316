/*
 * Turns a provider and its models into one JSON object; models keep their list order, and none
 * gives an empty array.
 */
#include "model/SharedAIProviderModels.h"

#include <QJsonArray>

namespace tirn {

QJsonObject SharedAIProviderModels::toJson() const
{
    QJsonArray list;
    for (const SharedAIModelChoice& m : models)
        list.append(QJsonObject{{QStringLiteral("id"), m.id}, {QStringLiteral("name"), m.name}});
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("models"), list}};
}

} // namespace tirn
