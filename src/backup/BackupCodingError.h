#pragma once

#include <QString>

namespace tirn {

// Why an exchange document could not be read or written, and where: `codingPath` names the
// failing member, e.g. "transcriptions[3].createdAt" (empty for the document itself).
// Descriptions quote the value only for dates, never an identifier's or a string's content.
struct BackupCodingError {
    enum class Kind {
        typeMismatch,  // a value of another JSON type
        valueNotFound, // a required member holding null
        keyNotFound,   // a required member missing
        dataCorrupted, // not JSON, or a value whose text does not parse
        invalidValue,  // writing: a number JSON cannot hold
        ioFailed,      // writing: the scratch file of a long list failed
    };

    Kind kind = Kind::dataCorrupted;
    QString codingPath;
    QString description;

    static BackupCodingError typeMismatch(const QString& path, const char* expected);
    static BackupCodingError valueNotFound(const QString& path);
    static BackupCodingError keyNotFound(const QString& path);
    static BackupCodingError invalidDate(const QString& path, const QString& text);
    static BackupCodingError invalidIdentifier(const QString& path);
    static BackupCodingError invalidBase64(const QString& path);
    static BackupCodingError notAnInteger(const QString& path);
    static BackupCodingError notJson(const QString& parserMessage);
    static BackupCodingError notFinite(const QString& path);
    static BackupCodingError outOfRange(const QString& path, double lowest, double highest);
    static BackupCodingError ioFailed(const QString& path, const QString& reason);

    // The description followed by the path, for a message to the user.
    QString localizedDescription() const;
};

} // namespace tirn
