#pragma once

#include "ai/OnDeviceModelService.h"

#include <QJsonObject>
#include <QJsonValue>

namespace tirn {

// Guided generation on the system's own model. `T` is a generable type: it provides
//   static QJsonObject generationSchema();
//   static Expected<T, QString> fromGeneratedContent(const QJsonValue&);
// A content that does not fit the type fails like any other generation error.
template <typename T>
QCoro::Task<Expected<T, Failure>> generateOnDevice(QString prompt, std::optional<QString> instructions)
{
    OnDeviceLanguageModel& model = OnDeviceLanguageModel::current();
    if (model.availability() != OnDeviceAvailability::available)
        co_return unexpected(OnDeviceModelService::unavailableFailure());
    auto content = co_await model.generate(std::move(instructions), std::move(prompt), T::generationSchema());
    if (!content)
        co_return unexpected(OnDeviceModelService::failure(content.error()));
    Expected<T, QString> value = T::fromGeneratedContent(content.value());
    if (!value)
        co_return unexpected(
            OnDeviceModelService::failure({OnDeviceModelError::Kind::generationFailed, value.error(), {}}));
    co_return std::move(value).value();
}

} // namespace tirn
