/*
 * Ends both kinds of request with the same error value, ignoring instructions, prompt, schema and
 * token limit.
 */
#include "platform/null/NullOnDeviceLanguageModel.h"

namespace tirn {

namespace {
// Built in one place so that `respond` and `generate` fail with the same kind and message.
OnDeviceModelError noModel()
{
    return {OnDeviceModelError::Kind::generationFailed, QStringLiteral("No on-device language model."), {}};
}
} // namespace

QCoro::Task<Expected<QString, OnDeviceModelError>> NullOnDeviceLanguageModel::respond(QString, QString,
                                                                                      std::optional<int>)
{
    co_return unexpected(noModel());
}

QCoro::Task<Expected<QJsonValue, OnDeviceModelError>> NullOnDeviceLanguageModel::generate(std::optional<QString>,
                                                                                          QString, QJsonObject)
{
    co_return unexpected(noModel());
}

} // namespace tirn
