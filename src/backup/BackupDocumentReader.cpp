/*
 * Works in two passes over one device. The first parses the document as a stream, checks its
 * entries and notes where each list opens and how many entries it holds. Later reads seek back to
 * those offsets and take the entries in runs. A shared cursor, m_reading with m_taken, says which
 * list is open and how far it has been read, while m_step follows the import order. Chunked
 * reading and rewriting use the same cursor and JSON stream, so a rewrite started between two
 * chunks sends the chunks back to the first.
 */
#include "backup/BackupDocumentReader.h"

#include "backup/CloudMigratorCopy.h"
#include "base/JsonStreamReader.h"

#include <QCryptographicHash>
#include <QFileDevice>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace tirn {

namespace {

using List = BackupDocumentReader::List;

// Indexed by the value of List, so the order must be that of the enum: prompts is 0, usageBuckets
// 10. Too few strings would still compile and leave empty keys at the end.
const std::array<QString, BackupDocumentReader::listCount>& listKeys()
{
    static const std::array<QString, BackupDocumentReader::listCount> keys = {
        QStringLiteral("prompts"),      QStringLiteral("modes"),          QStringLiteral("notes"),
        QStringLiteral("dictionary"),   QStringLiteral("transcriptions"), QStringLiteral("learning"),
        QStringLiteral("usage"),        QStringLiteral("tombstones"),     QStringLiteral("transformStats"),
        QStringLiteral("statsBuckets"), QStringLiteral("usageBuckets")};
    return keys;
}

const QString& keyOf(List list)
{
    return listKeys()[size_t(list)];
}

// The comparison is exact, case included. A name such as "stats" gives nothing, and scanMembers
// then treats it as an ordinary member.
std::optional<List> listNamed(const QString& key)
{
    const auto& keys = listKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key)
            return List(i);
    }
    return std::nullopt;
}

// The document's members in the order the decoder checks them: of two broken rules, the one
// of the earlier member is reported.
int memberRank(const QString& path)
{
    static const QStringList order = {QStringLiteral("schema"),
                                      QStringLiteral("app"),
                                      QStringLiteral("exportedAt"),
                                      QStringLiteral("prompts"),
                                      QStringLiteral("modes"),
                                      QStringLiteral("notes"),
                                      QStringLiteral("dictionary"),
                                      QStringLiteral("transcriptions"),
                                      QStringLiteral("learning"),
                                      QStringLiteral("usage"),
                                      QStringLiteral("stats"),
                                      QStringLiteral("tombstones"),
                                      QStringLiteral("transformStats"),
                                      QStringLiteral("statsBuckets"),
                                      QStringLiteral("usageBuckets"),
                                      QStringLiteral("widgetLayouts"),
                                      QStringLiteral("widgetLayoutsUpdatedAt")};
    // Only the first component of the path counts: "transcriptions[3].createdAt" is cut at the
    // bracket, and "transcriptions" has rank 7.
    qsizetype end = 0;
    while (end < path.size() && path[end] != QLatin1Char('.') && path[end] != QLatin1Char('['))
        ++end;
    const qsizetype rank = order.indexOf(path.left(end));
    // A path that starts with no known member, the empty path of the document itself included,
    // gets 17 and so ranks after all the named ones.
    return rank < 0 ? int(order.size()) : int(rank);
}

// What tells the file read at the end from the one checked: a fast hash, nothing secret.
constexpr QCryptographicHash::Algorithm fileHash = QCryptographicHash::Blake2b_256;

// The members besides the lists whose values are kept for the decoder. Any other name is parsed
// for its syntax and its value dropped, so an unknown member does not stay in memory.
bool isHeaderKey(const QString& key)
{
    static const QStringList keys = {QStringLiteral("schema"),        QStringLiteral("app"),
                                     QStringLiteral("exportedAt"),    QStringLiteral("stats"),
                                     QStringLiteral("widgetLayouts"), QStringLiteral("widgetLayoutsUpdatedAt")};
    return keys.contains(key);
}

} // namespace

// Members are initialised in the order the class declares them, so m_device must stay ahead of the
// stream, the position and the stamp, which all use it. The stamp is taken before the scan, so a
// change during the first pass shows too. The chunk size is raised to at least 1 because a run of
// 0 would mean "no limit" to readEntries.
BackupDocumentReader::BackupDocumentReader(std::unique_ptr<QIODevice> device, int chunkSize)
    : m_device(std::move(device)),
      m_json(std::make_unique<JsonStreamReader>(*m_device)),
      m_start(m_device->pos()),
      m_checked(stamp()),
      m_chunkSize(std::max(1, chunkSize))
{
    // Every list in runs, the small entries in longer ones: what a chunk holds stays the
    // same whatever the size of the document. The tombstones come first, so that they keep out
    // the older entries of the records they name, then the records, as the import merges them.
    const qint64 run = m_chunkSize;
    // With a chunk size of 50, tombstones go by 1000, dictionary entries by 100 and statsBuckets
    // by 200. A list left out of this table would still be checked and counted in total(), but
    // next() would not hand it out.
    m_steps = {{List::tombstones, run * tombstoneRuns},
               {List::prompts, run},
               {List::modes, run},
               {List::dictionary, run * 2},
               {List::notes, run},
               {List::transcriptions, run},
               {List::learning, run},
               {List::usage, run * 2},
               {List::transformStats, run * 4},
               {List::statsBuckets, run * 4},
               {List::usageBuckets, run * 4}};
}

BackupDocumentReader::~BackupDocumentReader() = default;

// The constructor is private, hence the plain new. The reader owns the device from here on, so a
// failed scan destroys both.
Expected<std::unique_ptr<BackupDocumentReader>, QString> BackupDocumentReader::open(std::unique_ptr<QIODevice> device,
                                                                                    int chunkSize)
{
    std::unique_ptr<BackupDocumentReader> reader(new BackupDocumentReader(std::move(device), chunkSize));
    if (auto scanned = reader->scan(); !scanned)
        return unexpected(scanned.error());
    return reader;
}

qint64 BackupDocumentReader::total() const
{
    qint64 sum = 0;
    for (const Span& span : m_spans)
        sum += span.entries;
    return sum;
}

// Two kinds of failure part ways here. The returned false means the JSON or the device broke and
// the scan must stop, while an entry that breaks a rule only fills firstError and the scan goes
// on.
template <typename T>
bool BackupDocumentReader::scanList(List list, std::optional<BackupCodingError>& firstError)
{
    JsonStreamReader& json = *m_json;
    Span span;
    // Taken before the array is entered, because readEntries seeks to this offset and takes the
    // "[" itself.
    span.start = json.position();
    const auto& table = BackupCodec::table<T>();
    const bool taken = json.takeArray([&](qint64 index) {
        const auto element = json.takeParsed();
        if (!element)
            return false;
        // Past a broken entry the rest is only checked as JSON: the first one is reported.
        if (!firstError) {
            if (auto entry = table.read(*element, BackupFieldTable<T>::elementPath(keyOf(list), index)); !entry)
                firstError = entry.error();
        }
        // Indexes start at 0, so the last one plus one is the count; an empty array leaves it at
        // 0.
        span.entries = index + 1;
        return true;
    });
    m_spans[size_t(list)] = span;
    return taken;
}

Expected<void, QString> BackupDocumentReader::scan()
{
    JsonStreamReader& json = *m_json;
    // The check reads every byte once, in order: what it read is what the end compares with.
    QCryptographicHash hash(fileHash);
    json.setReadTap([&hash](QByteArrayView block) { hash.addData(block); });
    const auto scanned = scanMembers();
    // The tap refers to the local hash, so it must be gone before this method returns: later reads
    // through the same stream would otherwise write to a dead object.
    json.setReadTap({});
    m_digest = hash.result();
    return scanned;
}

Expected<void, QString> BackupDocumentReader::scanMembers()
{
    JsonStreamReader& json = *m_json;
    if (json.peek() != '{') {
        // Not an object: the decoder's own answer, on the whole text (such a text is no
        // document, however large).
        if (!m_device->seek(0))
            return unexpected(m_device->errorString());
        auto whole = BackupCodec::decode(m_device->readAll());
        // This branch fails either way: if the decoder accepts the text after all, a type mismatch
        // is reported in its place.
        return unexpected(whole ? BackupCodingError::typeMismatch(QString(), "object").localizedDescription()
                                : whole.error().localizedDescription());
    }
    // What the decoder checks besides the entries: every member but the lists, and each list
    // as an empty one (or the value that stands in its place).
    QJsonObject members;
    // One error per list, since the file may hold its lists in any order. Which one is reported is
    // settled after the scan, by rank.
    std::array<std::optional<BackupCodingError>, listCount> entryErrors;
    bool ok = json.takeObject([&](const QString& name) {
        const std::optional<List> list = listNamed(name);
        // Of two members with one name, the last one counts, as for Qt's parser.
        if (list) {
            // The error goes along with the span: if a first "notes" has a broken entry and a
            // second one is good, the document passes with the second one's entries.
            m_spans[size_t(*list)] = Span();
            entryErrors[size_t(*list)].reset();
        }
        if (list && json.peek() == '[') {
            // The empty array tells the decoder that the list is present. A required list is then
            // not missing, and an optional one is set in m_header, which rewrite() relies on to
            // write it.
            members.insert(name, QJsonArray());
            auto& error = entryErrors[size_t(*list)];
            switch (*list) {
            case List::prompts:
                return scanList<PromptDTO>(*list, error);
            case List::modes:
                return scanList<ModeDTO>(*list, error);
            case List::notes:
                return scanList<NoteDTO>(*list, error);
            case List::dictionary:
                return scanList<DictionaryDTO>(*list, error);
            case List::transcriptions:
                return scanList<TranscriptionDTO>(*list, error);
            case List::learning:
                return scanList<LearningDTO>(*list, error);
            case List::usage:
                return scanList<UsageDTO>(*list, error);
            case List::tombstones:
                return scanList<TombstoneDTO>(*list, error);
            case List::transformStats:
                return scanList<TransformStatDTO>(*list, error);
            case List::statsBuckets:
                return scanList<MonthlyBucketDTO>(*list, error);
            case List::usageBuckets:
                return scanList<DailyUsageBucketDTO>(*list, error);
            }
        }
        const auto value = json.takeParsed();
        // A list name gets here only when its value is not an array, null or a number for
        // instance. It is kept so that the decoder judges it by its own rules.
        if (value && (list || isHeaderKey(name)))
            members.insert(name, *value);
        return value.has_value();
    });
    if (ok && !json.atEnd())
        ok = json.fail(QJsonParseError::GarbageAtEnd);
    // Broken syntax comes before broken rules: an entry error found earlier in the file is not
    // reported if the text later turns out not to be JSON.
    if (!ok) {
        if (json.deviceFailed())
            return unexpected(json.errorString());
        return unexpected(BackupCodingError::notJson(json.errorString()).localizedDescription());
    }

    auto header = BackupCodec::decodeObject(members);
    std::optional<BackupCodingError> first;
    if (!header)
        first = header.error();
    for (size_t i = 0; i < listCount; ++i) {
        const auto& error = entryErrors[i];
        // Entry errors compete with the header's by rank. A bad "exportedAt" (2) stays ahead of a
        // bad transcription (7), but that transcription replaces an error in "stats" (10).
        if (error && (!first || memberRank(keyOf(List(i))) < memberRank(first->codingPath)))
            first = error;
    }
    if (first)
        return unexpected(first->localizedDescription());
    // Set only once the whole document has passed. Its lists are empty here, their entries being
    // in the file alone.
    m_header = std::move(*header);
    return {};
}

// The status is asked of the open handle, not of a path, so it describes the file being read even
// if another has since taken its name. A device without a handle has only its size to compare.
BackupDocumentReader::Stamp BackupDocumentReader::stamp() const
{
    Stamp now{m_device->size(), -1};
    const auto* file = qobject_cast<const QFileDevice*>(m_device.get());
    struct stat info {};
    if (file && file->handle() >= 0 && ::fstat(file->handle(), &info) == 0) {
        now.size = qint64(info.st_size);
        // Seconds are widened before the multiplication, so that the nanoseconds fit: 2 s and 5 ns
        // give 2000000005.
        now.modifiedNs = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    }
    return now;
}

// Reads the device directly and leaves it at its end, without putting the JSON stream back.
// Whatever reads entries afterwards must first seek, as readEntries does once m_reading is reset.
bool BackupDocumentReader::sameBytes()
{
    if (!m_device->seek(m_start))
        return false;
    QCryptographicHash hash(fileHash);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = m_device->read(block.data(), block.size());
        if (read < 0)
            return false;
        if (read == 0)
            break;
        hash.addData(QByteArrayView(block.constData(), read));
    }
    return hash.result() == m_digest;
}

// A device error goes first, with its own text; otherwise bytes that no longer parse where the
// first pass parsed them are taken as a change of the file.
QString BackupDocumentReader::changed() const
{
    if (m_json->deviceFailed())
        return m_json->errorString();
    return QStringLiteral("Le fichier a changé pendant sa lecture.");
}

// Appends up to `limit` entries, or the rest of the list when it is 0, and continues where the
// last call on the same list stopped. A list of 120 read by 50 gives 50, 50 and 20.
template <typename T>
Expected<void, QString> BackupDocumentReader::readEntries(List list, qint64 limit, std::vector<T>& into)
{
    JsonStreamReader& json = *m_json;
    const Span& span = m_spans[size_t(list)];
    if (m_reading != list) {
        // Another list than the open one, or a cursor that was reset, starts again at the recorded
        // offset. Finding no "[" there shows that the bytes have moved.
        if (!json.seek(span.start) || !json.take('[', QJsonParseError::IllegalValue))
            return unexpected(changed());
        m_reading = list;
        m_taken = 0;
    }
    const auto& table = BackupCodec::table<T>();
    into.reserve(size_t(limit > 0 ? std::min(limit, span.entries - m_taken) : span.entries - m_taken));
    for (qint64 read = 0; m_taken < span.entries && (limit == 0 || read < limit); ++read) {
        // The index is the one in the whole list, not in this run: a second run of 50 starts with
        // 50.
        if (!json.toElement(m_taken))
            return unexpected(changed());
        const auto element = json.takeParsed();
        if (!element)
            return unexpected(changed());
        auto entry = table.read(*element, BackupFieldTable<T>::elementPath(keyOf(list), m_taken));
        if (!entry)
            return unexpected(entry.error().localizedDescription());
        into.push_back(std::move(*entry));
        ++m_taken;
    }
    return {};
}

Expected<void, QString> BackupDocumentReader::readInto(List list, qint64 limit, BackupPayload& chunk)
{
    // An optional list the document leaves out stays out of its chunk too.
    const auto optional = [&](auto& member) -> Expected<void, QString> {
        // A negative start also covers an optional list given as something other than an array, as
        // its span was never filled.
        if (m_spans[size_t(list)].start < 0)
            return {};
        member.emplace();
        return readEntries(list, limit, *member);
    };
    switch (list) {
    case List::prompts:
        return readEntries(list, limit, chunk.prompts);
    case List::modes:
        return readEntries(list, limit, chunk.modes);
    case List::notes:
        return readEntries(list, limit, chunk.notes);
    case List::dictionary:
        return readEntries(list, limit, chunk.dictionary);
    case List::transcriptions:
        return readEntries(list, limit, chunk.transcriptions);
    case List::learning:
        return readEntries(list, limit, chunk.learning);
    case List::usage:
        return readEntries(list, limit, chunk.usage);
    case List::tombstones:
        return optional(chunk.tombstones);
    case List::transformStats:
        return optional(chunk.transformStats);
    case List::statsBuckets:
        return optional(chunk.statsBuckets);
    case List::usageBuckets:
        return optional(chunk.usageBuckets);
    }
    return {};
}

Expected<std::optional<BackupPayload>, QString> BackupDocumentReader::next()
{
    if (m_ended)
        return std::optional<BackupPayload>();
    if (stamp() != m_checked)
        return unexpected(changed());
    while (m_step < m_steps.size()) {
        const Step& step = m_steps[m_step];
        const Span& span = m_spans[size_t(step.list)];
        // m_taken belongs to the list in m_reading only; for another list the full count is left.
        // With 2500 tombstones and 1000 taken, 1500 remain.
        const qint64 left = span.entries - (m_reading == step.list ? m_taken : 0);
        // Absent and empty lists are passed over here, so a returned chunk holds at least one
        // entry.
        if (left <= 0) {
            ++m_step;
            continue;
        }
        BackupPayload chunk = CloudMigrator::emptyChunk(m_header);
        if (auto read = readInto(step.list, step.run, chunk); !read)
            return unexpected(read.error());
        if (m_taken >= span.entries)
            ++m_step;
        return std::optional<BackupPayload>(std::move(chunk));
    }
    // Rewritten in place meanwhile, the file could have given some chunks from each version.
    if (stamp() != m_checked || !sameBytes())
        return unexpected(changed());
    // Set only after the final check passes. After a failed one, another call finds the steps used
    // up and checks again.
    m_ended = true;
    return std::optional<BackupPayload>();
}

// The writer runs later, inside BackupCodec::write, and holds `failure` by reference, so that
// variable must outlive the document. It carries the reader's own message, which the coding error
// returned beside it would wrap with a path.
template <typename T>
BackupCodec::Document::EntryWriter BackupDocumentReader::rewriteList(List list, std::optional<QString>& failure)
{
    return [this, list, &failure](BackupJsonWriter& w) -> Expected<void, BackupCodingError> {
        // A few entries at a time: what is held is those, whatever the length of the list.
        constexpr qint64 batch = 64;
        const qint64 total = m_spans[size_t(list)].entries;
        // Forces a seek to the start of the list, even when next() had stopped halfway through
        // this very one.
        m_reading.reset();
        qint64 index = 0;
        while (index < total) {
            // A new vector for each batch, since readEntries appends. A list of 150 is read as 64,
            // 64 and 22.
            std::vector<T> entries;
            if (auto read = readEntries(list, batch, entries); !read) {
                failure = read.error();
                return unexpected(BackupCodingError::ioFailed(keyOf(list), read.error()));
            }
            // Without progress the index would stay below the total and the loop would not end.
            if (entries.empty())
                break;
            for (const T& entry : entries) {
                // The index runs on across batches, so an error in the first entry of the second
                // batch names position 64.
                if (auto written = BackupCodec::writeEntry(entry, w, keyOf(list), qsizetype(index++)); !written)
                    return written;
            }
        }
        return {};
    };
}

Expected<void, QString> BackupDocumentReader::rewrite(BackupJsonWriter& w, const QDateTime& exportedAt)
{
    if (stamp() != m_checked)
        return unexpected(changed());
    std::optional<QString> failure;
    BackupCodec::Document d;
    d.schema = m_header.schema;
    d.app = m_header.app;
    d.exportedAt = exportedAt;
    d.stats = m_header.stats;
    d.widgetLayouts = m_header.widgetLayouts;
    d.widgetLayoutsUpdatedAt = m_header.widgetLayoutsUpdatedAt;
    d.prompts = rewriteList<PromptDTO>(List::prompts, failure);
    d.modes = rewriteList<ModeDTO>(List::modes, failure);
    d.notes = rewriteList<NoteDTO>(List::notes, failure);
    d.dictionary = rewriteList<DictionaryDTO>(List::dictionary, failure);
    d.transcriptions = rewriteList<TranscriptionDTO>(List::transcriptions, failure);
    d.learning = rewriteList<LearningDTO>(List::learning, failure);
    d.usage = rewriteList<UsageDTO>(List::usage, failure);
    // An optional list is written when the document has it, even empty, as the decoder keeps it.
    if (m_header.tombstones)
        d.tombstones = rewriteList<TombstoneDTO>(List::tombstones, failure);
    if (m_header.transformStats)
        d.transformStats = rewriteList<TransformStatDTO>(List::transformStats, failure);
    if (m_header.statsBuckets)
        d.statsBuckets = rewriteList<MonthlyBucketDTO>(List::statsBuckets, failure);
    if (m_header.usageBuckets)
        d.usageBuckets = rewriteList<DailyUsageBucketDTO>(List::usageBuckets, failure);
    const auto written = BackupCodec::write(d, w);
    // The chunks of the import start from the first again.
    m_reading.reset();
    m_taken = 0;
    m_step = 0;
    m_ended = false;
    // Looked at before `written`, so that a failed read is reported in the reader's words rather
    // than as a writing error.
    if (failure)
        return unexpected(*failure);
    if (!written)
        return unexpected(written.error().localizedDescription());
    return {};
}

} // namespace tirn
