#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tirn {

// One phone that may push dictations here; its secret lives in the keyring under its `id`.
struct HelperPairedPhone {
    QString id;
    QString name;
    QDateTime pairedAt;
    std::optional<QString> deviceType;

    bool operator==(const HelperPairedPhone&) const = default;

    // The JSON array kept in the settings and in the mirror file: "pairedAt" is seconds since
    // 2001-01-01 UTC, as the phone link's first platform wrote it, so existing lists still read.
    static QByteArray encodeList(const QList<HelperPairedPhone>& phones);
    // Nothing when any record is unreadable: half a list would silently drop phones.
    static std::optional<QList<HelperPairedPhone>> decodeList(const QByteArray& json);
};

} // namespace tirn
