#pragma once

#include "model/FetchDescriptor.h"
#include "model/TranscriptionCategory.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace tirn {

class ModelContext;
class Transcription;

// The history's list: the live dictations matching the search and the category, newest
// first, asked of SQLite a page at a time as the view scrolls. Rows keep only what a row
// draws, so a long history costs what is on screen.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { idRole = Qt::UserRole + 1, createdAtRole, enhancedRole, modeNameRole, pendingRole };
    static constexpr int pageSize = 100;

    explicit HistoryListModel(ModelContext* context, QObject* parent = nullptr);

    // The search as typed (trimmed here) and the one category shown (none: all); refetches.
    void setFilter(const QString& searchText, std::optional<TranscriptionCategory> category);
    // Fetches again, keeping as many rows as were loaded (after a save).
    void reload();

    // What the list shows: not purged, of the category, whose text holds the search.
    static FetchDescriptor<Transcription> visibleDescriptor(const QString& searchText,
                                                            std::optional<TranscriptionCategory> category);
    // The categories some dictation has (purged ones included), in declaration order: one
    // indexed look-up per category.
    static std::vector<TranscriptionCategory> availableCategories(ModelContext& context);
    // Whether the dictation is among the visible ones, loaded or not.
    bool isVisible(const QUuid& id) const;
    // The row of a loaded dictation, or -1.
    int rowOf(const QUuid& id) const;
    QUuid idAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    struct Row {
        QUuid id;
        QDateTime createdAt;
        QString text; // enough for two lines
        bool enhancedByAI = false;
        QString modeName;
        bool pending = false;
    };
    // Up to `count` rows from `offset`, plus whether more follow.
    std::vector<Row> fetchRows(qsizetype offset, qsizetype count, bool& more) const;

    ModelContext* m_context = nullptr;
    QString m_search;
    std::optional<TranscriptionCategory> m_category;
    std::vector<Row> m_rows;
    bool m_hasMore = false;
};

} // namespace tirn
