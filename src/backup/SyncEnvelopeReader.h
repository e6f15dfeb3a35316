#pragma once

#include "backup/DataBackup.h"
#include "base/Expected.h"
#include "sync/DeviceClocks.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace tirn {

class BackupDocumentReader;

// The sync folder's whole-data file read without decoding its data whole. `open` checks the
// envelope's members as SyncEnvelope::decode does and its data by the exchange document's
// rules (BackupDocumentReader over the bytes of its `data`), then takes the data's digest from
// its canonical form written entry by entry; `chunks` hands the data to an import a chunk at
// a time. What it holds is the file's bytes and one chunk, whatever the number of records.
// Blocks the calling thread; one thread at a time (a worker).
class SyncEnvelopeReader {
public:
    // Fails with the plain description of the first rule the file breaks.
    static Expected<std::unique_ptr<SyncEnvelopeReader>, QString> open(QByteArray bytes);
    ~SyncEnvelopeReader();
    SyncEnvelopeReader(const SyncEnvelopeReader&) = delete;
    SyncEnvelopeReader& operator=(const SyncEnvelopeReader&) = delete;

    qint64 version() const { return m_version; }
    // SyncEnvelope::payloadDigest of the data.
    const QString& digest() const { return m_digest; }
    // DataBackup::itemCount of the data.
    qint64 itemCount() const;
    // What the computers learnt of their clocks, when its writer said (SyncEnvelope::close).
    const std::optional<DeviceClocks>& clocks() const { return m_clocks; }

    // The data as DataBackup::applyInChunks takes it; the chunks hold the reader, which goes
    // with them.
    static DataBackup::ImportChunks chunks(std::shared_ptr<SyncEnvelopeReader> reader);

private:
    explicit SyncEnvelopeReader(QByteArray bytes);
    Expected<void, QString> read();

    // Declared first, so that the reader over a part of them goes before they do.
    QByteArray m_bytes;
    std::unique_ptr<BackupDocumentReader> m_data;
    qint64 m_version = 0;
    QString m_digest;
    std::optional<DeviceClocks> m_clocks;
};

} // namespace tirn
