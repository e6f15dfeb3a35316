#include "sync/MirrorBatchReader.h"

#include "base/JsonStreamReader.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonObject>

namespace tirn {

namespace {

const QString changesKey = QStringLiteral("changes");

bool isHeaderKey(const QString& key)
{
    static const QStringList keys = {QStringLiteral("format"), QStringLiteral("device"), QStringLiteral("sequence"),
                                     QStringLiteral("columns"), QStringLiteral("clock")};
    return keys.contains(key);
}

} // namespace

MirrorBatchReader::MirrorBatchReader(std::unique_ptr<QIODevice> device)
    : m_device(std::move(device)), m_json(std::make_unique<JsonStreamReader>(*m_device)), m_size(m_device->size())
{
}

MirrorBatchReader::~MirrorBatchReader() = default;

Expected<std::unique_ptr<MirrorBatchReader>, QString> MirrorBatchReader::open(std::unique_ptr<QIODevice> device)
{
    std::unique_ptr<MirrorBatchReader> reader(new MirrorBatchReader(std::move(device)));
    if (auto scanned = reader->scan(); !scanned)
        return unexpected(scanned.error());
    return reader;
}

Expected<void, QString> MirrorBatchReader::scan()
{
    JsonStreamReader& json = *m_json;
    if (json.peek() != '{') {
        // No object: the whole reader's own answer (such a text is no batch, however large).
        if (!m_device->seek(0))
            return unexpected(m_device->errorString());
        auto whole = MirrorBatch::fromJson(m_device->readAll());
        return unexpected(whole ? MirrorBatch::unreadable(QString()) : whole.error());
    }
    // The members fromJson reads, the change list standing as an empty one.
    QJsonObject members;
    bool ok = json.takeObject([&](const QString& name) {
        if (name == changesKey && json.peek() == '[') {
            // Of two members with one name, the last one counts, as for Qt's parser.
            m_changesStart = json.position();
            m_count = 0;
            members.insert(name, QJsonArray());
            return json.takeArray([&](qint64 index) {
                m_count = index + 1;
                return json.takeParsed().has_value();
            });
        }
        const auto value = json.takeParsed();
        if (value && (name == changesKey || isHeaderKey(name))) {
            if (name == changesKey) {
                m_changesStart = -1;
                m_count = 0;
            }
            members.insert(name, *value);
        }
        return value.has_value();
    });
    if (ok && !json.atEnd())
        ok = json.fail(QJsonParseError::GarbageAtEnd);
    if (!ok)
        return unexpected(json.deviceFailed() ? json.errorString() : MirrorBatch::unreadable(json.errorString()));
    auto header = MirrorBatch::headerFrom(members);
    if (!header)
        return unexpected(header.error());
    m_header = std::move(*header);
    m_columns = MirrorBatch::columnsFrom(members);
    return {};
}

QString MirrorBatchReader::changed() const
{
    return m_json->deviceFailed() ? m_json->errorString() : QStringLiteral("fichier modifié pendant sa lecture");
}

Expected<std::vector<MirrorBatch::Change>, QString> MirrorBatchReader::next(qint64 limit, qint64 bytes)
{
    std::vector<MirrorBatch::Change> changes;
    if (atEnd())
        return changes;
    JsonStreamReader& json = *m_json;
    if (m_device->size() != m_size)
        return unexpected(changed());
    if (m_taken == 0 && (!json.seek(m_changesStart) || !json.take('[', QJsonParseError::IllegalValue)))
        return unexpected(changed());
    changes.reserve(size_t(std::min(limit, m_count - m_taken)));
    const qint64 start = json.position();
    while (m_taken < m_count && qint64(changes.size()) < limit
           && (changes.empty() || json.position() - start < bytes)) {
        if (!json.toElement(m_taken))
            return unexpected(changed());
        const auto item = json.takeParsed();
        if (!item)
            return unexpected(changed());
        changes.push_back(MirrorBatch::changeFrom(*item, m_columns));
        ++m_taken;
    }
    return changes;
}

} // namespace tirn
