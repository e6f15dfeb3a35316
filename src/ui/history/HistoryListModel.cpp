#include "ui/history/HistoryListModel.h"

#include "model/ModelContext.h"
#include "model/Transcription.h"

namespace tirn {

namespace {
// A row shows two lines of text: more is never drawn.
constexpr int rowTextLimit = 400;
} // namespace

HistoryListModel::HistoryListModel(ModelContext* context, QObject* parent)
    : QAbstractListModel(parent), m_context(context)
{
}

FetchDescriptor<Transcription> HistoryListModel::visibleDescriptor(const QString& searchText,
                                                                   std::optional<TranscriptionCategory> category)
{
    FetchDescriptor<Transcription> d;
    d.where.push_back(ColumnMatch::isNull(QStringLiteral("purgedAt")));
    if (category)
        d.where.push_back(
            ColumnMatch::equal(QStringLiteral("categoryRaw"), transcription_category::rawValue(*category)));
    const QString needle = searchText.trimmed();
    if (!needle.isEmpty())
        d.where.push_back(ColumnMatch::contains(QStringLiteral("text"), needle));
    d.sortBy = {SortDescriptor<Transcription>::by(&Transcription::createdAt, SortOrder::reverse)};
    return d;
}

void HistoryListModel::setFilter(const QString& searchText, std::optional<TranscriptionCategory> category)
{
    m_search = searchText;
    m_category = category;
    beginResetModel();
    m_rows = fetchRows(0, pageSize, m_hasMore);
    endResetModel();
}

void HistoryListModel::reload()
{
    const qsizetype keep = std::max<qsizetype>(pageSize, qsizetype(m_rows.size()));
    beginResetModel();
    m_rows = fetchRows(0, keep, m_hasMore);
    endResetModel();
}

std::vector<HistoryListModel::Row> HistoryListModel::fetchRows(qsizetype offset, qsizetype count, bool& more) const
{
    more = false;
    std::vector<Row> rows;
    if (!m_context)
        return rows;
    FetchDescriptor<Transcription> d = visibleDescriptor(m_search, m_category);
    d.fetchOffset = offset;
    d.fetchLimit = count + 1; // one more tells whether another page follows
    auto fetched = m_context->fetch(d);
    if (!fetched)
        return rows;
    more = qsizetype(fetched->size()) > count;
    rows.reserve(std::min<size_t>(fetched->size(), size_t(count)));
    for (const auto& t : *fetched) {
        if (qsizetype(rows.size()) >= count)
            break;
        rows.push_back(
            Row{t->id, t->createdAt, t->text.left(rowTextLimit), t->enhancedByAI, t->modeName, t->isOfflinePending()});
    }
    return rows;
}

std::vector<TranscriptionCategory> HistoryListModel::availableCategories(ModelContext& context)
{
    std::vector<TranscriptionCategory> found;
    for (const TranscriptionCategory category : transcription_category::allCases()) {
        FetchDescriptor<Transcription> d;
        d.where = {ColumnMatch::equal(QStringLiteral("categoryRaw"), transcription_category::rawValue(category))};
        d.fetchLimit = 1;
        auto any = context.fetch(d);
        if (any && !any->empty())
            found.push_back(category);
    }
    return found;
}

bool HistoryListModel::isVisible(const QUuid& id) const
{
    if (!m_context || id.isNull())
        return false;
    if (rowOf(id) >= 0)
        return true;
    FetchDescriptor<Transcription> d = visibleDescriptor(m_search, m_category);
    d.where.push_back(ColumnMatch::equal(QStringLiteral("id"), id));
    d.sortBy.clear();
    return m_context->fetchCount(d).value_or(0) > 0;
}

int HistoryListModel::rowOf(const QUuid& id) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id == id)
            return int(i);
    }
    return -1;
}

QUuid HistoryListModel::idAt(int row) const
{
    return row >= 0 && size_t(row) < m_rows.size() ? m_rows[size_t(row)].id : QUuid();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.pending ? QStringLiteral("En attente de transcription") : row.text;
    case idRole:
        return row.id;
    case createdAtRole:
        return row.createdAt;
    case enhancedRole:
        return row.enhancedByAI;
    case modeNameRole:
        return row.modeName;
    case pendingRole:
        return row.pending;
    default:
        return {};
    }
}

bool HistoryListModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_hasMore;
}

void HistoryListModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || !m_hasMore)
        return;
    bool more = false;
    std::vector<Row> next = fetchRows(qsizetype(m_rows.size()), pageSize, more);
    m_hasMore = more;
    if (next.empty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + next.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
    endInsertRows();
}

} // namespace tirn
