#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace tirn {

// The text forms of the exchange document's values. Each reader accepts exactly the forms
// the document allows: Qt's own parsers are more lenient (a calendar date alone, braces
// around an identifier, Base64 without padding), and what one device lets through another
// may refuse. Safe from any thread.
class BackupValueForms {
public:
    // "2025-03-05T09:41:07.250Z": UTC, milliseconds (finer precision is cut).
    static QString formatDate(const QDateTime& date);
    // The written form, the same without the fraction, or either with "+hh:mm" / "-hh:mm"
    // in place of "Z".
    static std::optional<QDateTime> parseDate(const QString& text);

    // 36 characters, upper case.
    static QString formatUuid(const QUuid& id);
    // 8-4-4-4-12 hexadecimal digits in either case, nothing around them.
    static std::optional<QUuid> parseUuid(const QString& text);

    // Standard alphabet with padding, no line breaks.
    static QString formatBase64(const QByteArray& bytes);
    static std::optional<QByteArray> parseBase64(const QString& text);
};

} // namespace tirn
