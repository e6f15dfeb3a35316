#pragma once

#include "base/CancellationToken.h"
#include "model/TranscriptionCategory.h"
#include "model/store/FetchDescriptor.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tirn {

class ModelContext;
class Transcription;

// The history's list: the live dictations matching the search and the category, newest
// first, asked of SQLite a page at a time as the view scrolls. Rows keep only what a row
// draws, so a long history costs what is on screen. SQLite answers on a worker, so that a
// search through a long history never holds the window: a filter set (a key typed) replaces
// the read still running, whose answer is dropped, and the rows shown change when the answer
// of the filter set last comes. A read that goes on for long (a search through rows the
// store's upgrade has not indexed yet) shows what it has found so far, in the list's order,
// then adds below it what it finds next, until its answer is whole. A change of the store
// announced meanwhile lets the read end and show its answer: the rows are read again after.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY loaded)
public:
    enum Role { idRole = Qt::UserRole + 1, createdAtRole, enhancedRole, modeNameRole, pendingRole };
    static constexpr int pageSize = 100;

    explicit HistoryListModel(ModelContext* context, QObject* parent = nullptr);
    ~HistoryListModel() override;

    // The search as typed (trimmed here) and the one category shown (none: all); refetches.
    void setFilter(const QString& searchText, std::optional<TranscriptionCategory> category);
    // Fetches again, keeping as many rows as were loaded (after a save); once the read under
    // way, if any, has shown its answer.
    void reload();
    // Whether the rows of the filter set last are still to come, in whole or in part (`loaded`
    // follows).
    bool isLoading() const { return m_loading; }
    // Whether the rows shown are the first part of an answer whose rest is still being read.
    bool isPartial() const { return m_partial; }
    // Whether the rows shown answer a filter at all (false until the first answer).
    bool hasAnswered() const { return m_answered; }
    // Whether the rows shown are the whole answer of the filter set last (the rows may be
    // read again meanwhile, after a change of the store).
    bool hasFilterAnswer() const { return m_filterAnswered; }

    // What the list shows: not purged, of the category, whose text holds the search.
    static FetchDescriptor<Transcription> visibleDescriptor(const QString& searchText,
                                                            std::optional<TranscriptionCategory> category);
    // The categories some dictation has (purged ones included), in declaration order: one
    // indexed look-up per category.
    static std::vector<TranscriptionCategory> availableCategories(ModelContext& context);
    // Whether the dictation is among the visible ones under the filter set last, loaded or not:
    // the record itself is looked up by its identifier and judged on its fields.
    bool isVisible(const QUuid& id) const;
    // The row of a loaded dictation, or -1.
    int rowOf(const QUuid& id) const;
    QUuid idAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

Q_SIGNALS:
    // The rows of the filter set last are shown (the first page, or the next one appended), in
    // whole or, while `isLoading`, in part.
    void loaded();

private:
    struct Row {
        QUuid id;
        QDateTime createdAt;
        QString text; // enough for two lines
        bool enhancedByAI = false;
        QString modeName;
        bool pending = false;
        // Waiting, its recording cut short (a full disk).
        bool cut = false;
    };
    struct Page {
        std::vector<Row> rows;
        bool more = false;
    };
    // Asks for up to `count` rows from `offset` (plus one, which tells whether more follow);
    // `append`: they go after the rows shown, else they replace them. `inParts`: what a long
    // read has found so far shows before its answer.
    void load(qsizetype offset, qsizetype count, bool append, bool inParts);
    static QCoro::Task<> read(QPointer<HistoryListModel> self, ModelContext* context,
                              FetchDescriptor<Transcription> descriptor, qsizetype count, bool append, bool inParts,
                              quint64 generation, CancellationToken cancelled);
    static Page pageOf(const std::vector<std::shared_ptr<Transcription>>& found, qsizetype count);
    // The read's rows so far, or (`whole`) all of them.
    void show(Page page, bool append, bool whole = true);
    // A change of the store came while a read ran: the rows are read again now that it ended.
    void reloadIfDue();

    ModelContext* m_context = nullptr;
    QString m_search;
    std::optional<TranscriptionCategory> m_category;
    std::vector<Row> m_rows;
    bool m_hasMore = false;
    bool m_loading = false;
    bool m_answered = false;
    bool m_partial = false;
    bool m_filterAnswered = false;
    bool m_reloadDue = false;
    // The read under way: where its rows start, and how many of them show (none yet: -1).
    qsizetype m_readFrom = 0;
    qsizetype m_readShown = -1;
    quint64 m_generation = 0; // of the filter: an answer for an earlier one is dropped
    CancellationToken m_running;
};

} // namespace tirn
