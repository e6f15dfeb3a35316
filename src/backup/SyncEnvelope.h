#pragma once

#include "backup/BackupPayload.h"
#include "base/Expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace tirn {

class BackupJsonWriter;

// The content of the sync folder's whole-data file: one computer's data document with the
// version and the computer that wrote it. Written with the exchange document's forms (keys
// sorted, pretty-printed, dates in ISO 8601 with milliseconds). Any thread.
struct SyncEnvelope {
    qint64 schema = 1;
    qint64 version = 0;
    QString deviceID;
    QDateTime updatedAt;
    BackupPayload data;

    // Every member is required; any schema is accepted. The error is a plain description.
    static Expected<SyncEnvelope, QString> decode(const QByteArray& bytes);
    // The members but `data` (left empty), by the same rules, from the envelope's object.
    static Expected<SyncEnvelope, QString> decodeHeader(const QJsonObject& object);
    // The envelope of schema 1 around `dataText`, a data document written one level deep
    // (DataBackup::writeDocument with depth 1).
    static QByteArray encode(qint64 version, const QString& deviceID, const QDateTime& updatedAt,
                             const QByteArray& dataText);
    // The same made in place, for data too large to be copied once more: the envelope's text
    // before its data (write it first, then the data document one level deep), and the rest of
    // it, appended to those bytes.
    static QByteArray opening();
    // With `clocks`, the envelope also says what the computers learnt of their clocks, in a
    // member that readers without it pass over (SyncEnvelopeReader::clocks).
    static void close(QByteArray& opened, qint64 version, const QString& deviceID, const QDateTime& updatedAt,
                      const std::optional<QJsonObject>& clocks = std::nullopt);

    // What tells two data documents apart whatever their moment of export: SHA-256 (64
    // lowercase hexadecimal digits) of the document written with `exportedAt` at 1970;
    // empty when it cannot be written.
    static QString payloadDigest(const BackupPayload& payload);
    // The same, of a document already written with `exportedAt` at 1970.
    static QString digestOf(const QByteArray& documentAt1970);
    // The same, of the document `write` writes (with `exportedAt` at 1970) to the writer it is
    // handed, hashed as it goes rather than held; empty when `write` fails.
    static QString digestOfWritten(const std::function<bool(BackupJsonWriter&)>& write);
    // The same, of a document written one level deep (the envelope's `data`) with any
    // `exportedAt`: read as the top-level document it stands for, without copying it.
    static QString nestedDocumentDigest(const QByteArray& dataText);
    static QDateTime digestEpoch();
    // SHA-256 of the bytes (raw, 32 bytes).
    static QByteArray sha256(const QByteArray& bytes);
};

} // namespace tirn
