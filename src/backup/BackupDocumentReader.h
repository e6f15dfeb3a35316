#pragma once

#include "backup/BackupCodec.h"
#include "backup/BackupCodingError.h"
#include "backup/BackupPayload.h"
#include "base/Expected.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>

class QIODevice;

namespace tirn {

class JsonStreamReader;

// An exchange document read from its file without ever being held whole. `open` reads the
// file once and checks it by the rules of BackupCodec::decode (all or nothing, the same first
// broken rule reported), keeping only the members around the lists and where each list lies;
// `next` then reads the lists back one chunk of entries at a time, in the order an import
// merges them: tombstones by `tombstoneRuns` times `chunkSize`; prompts, modes, dictionary
// entries (by twice as many) and notes; dictations and suggestions by `chunkSize`, usage records
// by twice and correction counts by four times as many; then the monthly and daily aggregates
// by four times as many. What is held at any moment is one chunk, whatever the size of the
// file, of its lists or of its texts. The file must stay the one that was checked:
// each chunk checks its size and time, and the end of the reading checks them and the hash of
// its bytes again, so a file rewritten in place while it is read fails the reading rather
// than give a mix of its two versions. Blocks on the disk; one thread at a time.
class BackupDocumentReader {
public:
    // Reads `device` (open, at the document's start) to its end. Fails with the description
    // of the first rule the document breaks, or of the device's failure.
    static Expected<std::unique_ptr<BackupDocumentReader>, QString> open(std::unique_ptr<QIODevice> device,
                                                                         int chunkSize);
    ~BackupDocumentReader();

    // The document's members but its lists (schema, app, dates, totals, widget layouts).
    const BackupPayload& header() const { return m_header; }
    // The records the document offers in all, those of the optional lists included.
    qint64 total() const;
    // The next chunk, nothing once every list is read; fails when the file is no longer the
    // one that was checked.
    Expected<std::optional<BackupPayload>, QString> next();

    enum class List {
        prompts,
        modes,
        notes,
        dictionary,
        transcriptions,
        learning,
        usage,
        tombstones,
        transformStats,
        statsBuckets,
        usageBuckets,
    };
    static constexpr size_t listCount = 11;
    // Tombstones, a few dozen bytes each, go in chunks this many times `chunkSize`.
    static constexpr qint64 tombstoneRuns = 20;
    // The entries of one list (0 for a list the document leaves out).
    qint64 entries(List list) const { return m_spans[size_t(list)].entries; }

    // Writes the document again as BackupCodec::encode writes what BackupCodec::decode reads
    // of it, with `exportedAt` in place of its own, its entries read back one at a time: the
    // canonical bytes of a document too large to hold, for its digest. Fails as `next` does;
    // the chunks then start again from the first.
    Expected<void, QString> rewrite(BackupJsonWriter& w, const QDateTime& exportedAt);

private:
    struct Span {
        qint64 start = -1; // the offset of its "[", or -1 when the document has no such list
        qint64 entries = 0;
    };
    // The chunks of one list: the list, and how many of its entries each takes.
    struct Step {
        List list;
        qint64 run = 0;
    };

    BackupDocumentReader(std::unique_ptr<QIODevice> device, int chunkSize);
    Expected<void, QString> scan();
    Expected<void, QString> scanMembers();
    template <typename T>
    bool scanList(List list, std::optional<BackupCodingError>& firstError);
    template <typename T>
    Expected<void, QString> readEntries(List list, qint64 limit, std::vector<T>& into);
    Expected<void, QString> readInto(List list, qint64 limit, BackupPayload& chunk);
    template <typename T>
    BackupCodec::Document::EntryWriter rewriteList(List list, std::optional<QString>& failure);
    // Why a list no longer reads back as the first reading found it.
    QString changed() const;
    // The file's size and modification time as the system has them now.
    struct Stamp {
        qint64 size = -1;
        qint64 modifiedNs = -1; // -1: a device that is no file
        bool operator==(const Stamp&) const = default;
    };
    Stamp stamp() const;
    // Whether the device's bytes still hash as they did when they were checked.
    bool sameBytes();

    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<JsonStreamReader> m_json;
    qint64 m_start = 0;
    Stamp m_checked;
    QByteArray m_digest;
    bool m_ended = false;
    int m_chunkSize = 0;
    BackupPayload m_header;
    std::array<Span, listCount> m_spans;
    std::vector<Step> m_steps;
    size_t m_step = 0;
    // The list being read back and how many of its entries were taken.
    std::optional<List> m_reading;
    qint64 m_taken = 0;
};

} // namespace tirn
