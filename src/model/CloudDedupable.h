#pragma once

#include "model/SqlCodec.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <concepts>
#include <memory>
#include <vector>

namespace tirn {

// A record with an identity shared across devices (`id`).
template <typename T>
concept SyncIdentifiable = requires(const T& t)
{
    {
        t.id
        } -> std::convertible_to<QUuid>;
};

// A synced record that the duplicate merge handles: rows sharing an `id` are told apart
// by their `dedupSalt`.
template <typename T>
concept CloudDedupable = SyncIdentifiable<T> && requires(const T& t)
{
    {
        t.dedupSalt
        } -> std::convertible_to<QUuid>;
};

// The text by which salts are compared: the upper-case UUID string.
inline QString dedupSaltKey(const QUuid& salt)
{
    return salt.toString(QUuid::WithoutBraces).toUpper();
}

// Among rows sharing an `id`, the one every device keeps: the smallest salt string, the
// earlier row of the group on equal strings. -1 for an empty group.
template <CloudDedupable T>
qsizetype dedupKeeperIndex(const std::vector<std::shared_ptr<T>>& group)
{
    qsizetype keeper = -1;
    QString best;
    for (size_t i = 0; i < group.size(); ++i) {
        const QString key = dedupSaltKey(group[i]->dedupSalt);
        if (keeper < 0 || key < best) {
            keeper = static_cast<qsizetype>(i);
            best = key;
        }
    }
    return keeper;
}

} // namespace tirn
