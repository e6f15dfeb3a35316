#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tirn {

// A failure of the store's mirror, shaped as the cloud service reports its own, so that the
// status monitor describes either the same way. A store failure below the mirror (SQLite) is
// not a cloud error: it carries only its description.
struct CloudError {
    // The codes this mirror gives (the cloud service's numbering).
    enum Code {
        partialFailure = 2,
        networkUnavailable = 3,
        networkFailure = 4,
        serviceUnavailable = 6,
        notAuthenticated = 9,
        permissionFailure = 10,
        invalidArguments = 12,
        quotaExceeded = 25,
        limitExceeded = 27,
    };

    struct ItemError {
        QString identifier;
        std::optional<int> cloudCode; // absent: not a cloud error
        QString message;
    };
    struct Underlying {
        std::optional<int> cloudCode;
        QString message;
    };

    bool isCloudError = true;
    int code = 0;
    QString localizedDescription;
    std::vector<ItemError> partialErrors; // per item, in the order they were found
    std::optional<Underlying> underlying;
    std::optional<double> retryAfterSeconds;
    QStringList userInfoKeys;

    // A cloud error whose user information holds what is given.
    static CloudError cloud(int code, const QString& description, std::optional<Underlying> underlying = std::nullopt,
                            std::optional<double> retryAfterSeconds = std::nullopt);
    static CloudError partial(const QString& description, std::vector<ItemError> items);
    static CloudError local(const QString& description);

    static inline const QString descriptionKey = QStringLiteral("NSLocalizedDescription");
    static inline const QString underlyingKey = QStringLiteral("NSUnderlyingError");
    static inline const QString retryAfterKey = QStringLiteral("CKRetryAfter");
    static inline const QString partialErrorsKey = QStringLiteral("CKPartialErrors");
};

} // namespace tirn
