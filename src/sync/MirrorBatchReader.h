#pragma once

#include "base/Expected.h"
#include "sync/MirrorBatch.h"

#include <QString>

#include <memory>
#include <vector>

class QIODevice;

namespace tirn {

class JsonStreamReader;

// A batch file read without being held whole. `open` reads it once and checks it as
// MirrorBatch::fromJson does (a batch it refuses is refused here, with the same reason),
// keeping only its header and the column names of each type; `next` then hands its changes
// over a page at a time, so that an import holds one page of a batch, however large the
// batch or its texts. Blocks on the disk; one thread at a time.
class MirrorBatchReader {
public:
    static Expected<std::unique_ptr<MirrorBatchReader>, QString> open(std::unique_ptr<QIODevice> device);
    ~MirrorBatchReader();

    // The batch's device and sequence (its changes are read with `next`).
    const MirrorBatch& header() const { return m_header; }
    qint64 changeCount() const { return m_count; }
    bool atEnd() const { return m_taken >= m_count; }
    // The changes not read yet, in the batch's order, up to `limit` of them or until their text
    // reaches `bytes` (one at least); fails when the file no longer reads as it did.
    Expected<std::vector<MirrorBatch::Change>, QString> next(qint64 limit, qint64 bytes);

private:
    explicit MirrorBatchReader(std::unique_ptr<QIODevice> device);
    Expected<void, QString> scan();
    QString changed() const;

    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<JsonStreamReader> m_json;
    qint64 m_size = 0;
    MirrorBatch m_header;
    MirrorBatch::Columns m_columns;
    qint64 m_changesStart = -1; // the offset of the change list's "["
    qint64 m_count = 0;
    qint64 m_taken = 0;
};

} // namespace tirn
