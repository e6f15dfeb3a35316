/*
 * Turns a search and a category into paged reads of the store and shows their answers as list
 * rows. setFilter, reload and fetchMore meet in load, which cancels the running read and starts a
 * detached one; read comes back through pageOf to show, the one place where the rows change. The
 * generation and the token decide whether an answer still counts, so both are checked before the
 * model is touched. Knowing where the current read's rows start and how many of them show, the
 * model can add to a partial answer instead of resetting the list.
 */
#include "ui/history/HistoryListModel.h"

#include "base/Detached.h"
#include "dictation/PendingWait.h"
#include "model/Transcription.h"
#include "model/store/ModelContext.h"
#include "model/store/OffThreadFetch.h"

namespace tirn {

namespace {
// A row shows two lines of text: more is never drawn.
constexpr int rowTextLimit = 400;
} // namespace

HistoryListModel::HistoryListModel(ModelContext* context, QObject* parent)
    : QAbstractListModel(parent), m_context(context)
{
}

HistoryListModel::~HistoryListModel()
{
    m_running.cancel();
}

// isVisible judges a record by these same conditions, so a rule added here reaches the rows and
// that test alike.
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

// The rows of the earlier filter stay until the first part or the answer of this one replaces
// them; meanwhile isLoading is true and hasFilterAnswer false.
void HistoryListModel::setFilter(const QString& searchText, std::optional<TranscriptionCategory> category)
{
    m_search = searchText;
    m_category = category;
    m_filterAnswered = false;
    ++m_generation;
    load(0, pageSize, false, true);
}

// With 250 rows loaded this asks for 250 again from offset 0, with 30 for a full page of 100. The
// answer comes in one piece, as inParts is off, so the list does not shrink to a first part
// meanwhile.
void HistoryListModel::reload()
{
    // A read under way is let run: asked again at each change of the store (another writer's
    // pages, saved one after another), it would never end. Its answer shows, then the rows are
    // read once more.
    if (m_loading) {
        m_reloadDue = true;
        return;
    }
    ++m_generation;
    // The rows shown stay until the answer replaces them whole: they answer the same filter.
    load(0, std::max<qsizetype>(pageSize, qsizetype(m_rows.size())), false, false);
}

void HistoryListModel::load(qsizetype offset, qsizetype count, bool append, bool inParts)
{
    // The read still running answers a filter no longer asked for, or asks for rows this
    // read asks for again.
    m_running.cancel();
    // A fresh token, or the new read would start out cancelled.
    m_running = CancellationToken();
    // This read sees the store as it is now.
    m_reloadDue = false;
    m_loading = true;
    // show relies on both: the row where this read's rows begin, and -1 as long as none of them
    // show.
    m_readFrom = append ? qsizetype(m_rows.size()) : 0;
    m_readShown = -1;
    // Without a store the answer is an empty page, given before load returns.
    if (!m_context) {
        show({}, append);
        return;
    }
    FetchDescriptor<Transcription> d = visibleDescriptor(m_search, m_category);
    d.fetchOffset = offset;
    d.fetchLimit = count + 1; // one more tells whether another page follows
    startDetached(read(QPointer<HistoryListModel>(this), m_context, std::move(d), count, append, inParts, m_generation,
                       m_running));
}

// Static and holding the model through a QPointer, because the model may be gone when the wait
// ends. An answer counts only if the model lives, its token was not cancelled and no later
// setFilter or reload raised the generation.
QCoro::Task<> HistoryListModel::read(QPointer<HistoryListModel> self, ModelContext* context,
                                     FetchDescriptor<Transcription> descriptor, qsizetype count, bool append,
                                     bool inParts, quint64 generation, CancellationToken cancelled)
{
    OffThreadFetch::PartAnswer<Transcription> partly;
    if (inParts) {
        partly = [self, count, append, generation, cancelled](std::vector<std::shared_ptr<Transcription>> found) {
            if (self && !cancelled.isCancelled() && self->m_generation == generation)
                self->show(pageOf(found, count), append, false);
        };
    }
    QCoro::Task<Expected<std::vector<std::shared_ptr<Transcription>>, StoreError>> fetching =
        OffThreadFetch::fetch(*context, std::move(descriptor), cancelled, std::move(partly));
    const Expected<std::vector<std::shared_ptr<Transcription>>, StoreError> fetched = co_await fetching;
    if (!self || cancelled.isCancelled() || self->m_generation != generation)
        co_return;
    if (!fetched) {
        // A store that cannot be read keeps the rows shown.
        self->m_loading = false;
        self->m_partial = false;
        self->m_answered = true;
        // A slot of this signal may delete the model, so self is checked again.
        Q_EMIT self->loaded();
        if (self)
            self->reloadIfDue();
        co_return;
    }
    Page page = pageOf(*fetched, count);
    // The read asked for count + 1 rows: with a count of 100, 101 found mean another page, 100 or
    // fewer the end.
    page.more = qsizetype(fetched->size()) > count;
    self->show(std::move(page), append);
}

HistoryListModel::Page HistoryListModel::pageOf(const std::vector<std::shared_ptr<Transcription>>& found,
                                                qsizetype count)
{
    Page page;
    page.rows.reserve(std::min<size_t>(found.size(), size_t(count)));
    for (const auto& t : found) {
        if (qsizetype(page.rows.size()) >= count)
            break;
        const bool pending = t->isOfflinePending();
        const std::optional<PendingWait> wait = pending ? PendingWait::ofJson(t->pendingRetryMetaJSON) : std::nullopt;
        page.rows.push_back(Row{t->id, t->createdAt, t->text.left(rowTextLimit), t->enhancedByAI, t->modeName, pending,
                                wait && wait->kind() == PendingWait::Kind::cut});
    }
    return page;
}

void HistoryListModel::show(Page page, bool append, bool whole)
{
    m_loading = !whole;
    m_partial = !whole;
    m_answered = true;
    m_hasMore = whole && page.more;
    // What this read showed before is the first part of what it shows now: the rest goes after
    // it, and nothing above moves.
    const qsizetype shown = std::max<qsizetype>(m_readShown, 0);
    // A part extends the one before it only if that one still sits at the end of the list and its
    // rows come back first, by id. Say a second page starts at row 100 and 20 of its rows show: an
    // answer of 60 beginning with those 20 has 40 rows inserted at 120 to 159. On a mismatch the
    // reset below cuts the list back to row 100 and puts the whole answer there.
    bool follows =
        m_readShown >= 0 && qsizetype(page.rows.size()) >= shown && m_readFrom + shown == qsizetype(m_rows.size());
    for (qsizetype i = 0; follows && i < shown; ++i)
        follows = m_rows[size_t(m_readFrom + i)].id == page.rows[size_t(i)].id;
    const qsizetype keep = follows ? shown : 0;
    if (follows || (m_readShown < 0 && append)) {
        // beginInsertRows needs a last row not before the first, so an answer that adds nothing is
        // not announced.
        if (qsizetype(page.rows.size()) > keep) {
            beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + page.rows.size() - keep) - 1);
            m_rows.insert(m_rows.end(), std::make_move_iterator(page.rows.begin() + keep),
                          std::make_move_iterator(page.rows.end()));
            endInsertRows();
        }
    } else {
        beginResetModel();
        m_rows.resize(size_t(m_readFrom));
        m_rows.insert(m_rows.end(), std::make_move_iterator(page.rows.begin()),
                      std::make_move_iterator(page.rows.end()));
        endResetModel();
    }
    m_readShown = qsizetype(m_rows.size()) - m_readFrom;
    if (whole)
        m_filterAnswered = true;
    const QPointer<HistoryListModel> alive(this);
    Q_EMIT loaded();
    if (whole && alive)
        reloadIfDue();
}

void HistoryListModel::reloadIfDue()
{
    // A slot of loaded may have started another read, which sees the changed store and has cleared
    // the flag already.
    if (m_reloadDue && !m_loading)
        reload();
}

std::vector<TranscriptionCategory> HistoryListModel::availableCategories(ModelContext& context)
{
    std::vector<TranscriptionCategory> found;
    for (const TranscriptionCategory category : transcription_category::allCases()) {
        FetchDescriptor<Transcription> d;
        d.where = {ColumnMatch::equal(QStringLiteral("categoryRaw"), transcription_category::rawValue(category))};
        d.fetchLimit = 1;
        auto any = context.fetch(d);
        // A failed look-up leaves the category out, as if no dictation had it.
        if (any && !any->empty())
            found.push_back(category);
    }
    return found;
}

bool HistoryListModel::isVisible(const QUuid& id) const
{
    if (!m_context || id.isNull())
        return false;
    // The rows shown may still answer an earlier filter: the record says.
    const std::shared_ptr<Transcription> dictation = m_context->fetchByID<Transcription>(id);
    return dictation
        && FetchQuery::matches(Transcription::recordType(), *dictation, visibleDescriptor(m_search, m_category).where);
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
        if (!row.pending)
            return row.text;
        return row.cut ? QStringLiteral("Coupée") : QStringLiteral("En attente de transcription");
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
    // The next page starts at the number of rows loaded, a number that is not settled while a read
    // runs.
    return !parent.isValid() && m_hasMore && !m_loading;
}

void HistoryListModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    load(qsizetype(m_rows.size()), pageSize, true, true);
}

} // namespace tirn
