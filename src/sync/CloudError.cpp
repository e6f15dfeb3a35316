#include "sync/CloudError.h"

namespace tirn {

CloudError CloudError::cloud(int code, const QString& description, std::optional<Underlying> underlying,
                             std::optional<double> retryAfterSeconds)
{
    CloudError e;
    e.code = code;
    e.localizedDescription = description;
    if (!description.isEmpty())
        e.userInfoKeys << descriptionKey;
    if (underlying)
        e.userInfoKeys << underlyingKey;
    if (retryAfterSeconds)
        e.userInfoKeys << retryAfterKey;
    e.underlying = std::move(underlying);
    e.retryAfterSeconds = retryAfterSeconds;
    return e;
}

CloudError CloudError::partial(const QString& description, std::vector<ItemError> items)
{
    CloudError e = cloud(partialFailure, description);
    e.userInfoKeys << partialErrorsKey;
    e.partialErrors = std::move(items);
    return e;
}

CloudError CloudError::local(const QString& description)
{
    CloudError e;
    e.isCloudError = false;
    e.localizedDescription = description;
    return e;
}

} // namespace tirn
