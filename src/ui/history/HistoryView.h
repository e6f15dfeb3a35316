#pragma once

#include "model/TranscriptionCategory.h"

#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace tirn {

class DictationTransformer;
class EmptyStateView;
class FlowLayout;
class HistoryListModel;
class ModelContext;
class OfflineTranscriptionQueue;
class TranscriptionDetailPane;
struct AppEnvironment;

// The history page: the dictations not purged, newest first, narrowed by a search of their
// final text and by one category, beside the detail of the selected one. It purges a
// dictation's content (texts and recording) after a confirmation; the record stays for the
// statistics. The list is asked of SQLite a page at a time, on a worker (a search typed replaces
// the one still running), and fetched again after saves.
class HistoryView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryView(const AppEnvironment& environment, QWidget* parent = nullptr);

    void setSearchText(const QString& text);
    void setCategoryFilter(std::optional<TranscriptionCategory> category);
    std::optional<TranscriptionCategory> categoryFilter() const { return m_categoryFilter; }
    void select(const std::optional<QUuid>& id);
    std::optional<QUuid> selectedID() const { return m_selectedID; }

    // The categories offered as chips, and the chip buttons ("Toutes" first), which go on to
    // as many lines as the list's width asks, the list under their last line.
    const std::vector<TranscriptionCategory>& availableCategories() const { return m_categories; }
    std::vector<QPushButton*> chips() const;
    QWidget* chipsRow() const;
    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    HistoryListModel* model() const { return m_model; }
    // The empty state's text while it shows; empty otherwise.
    QString emptyStateText() const;
    // The line under the list while a search still reads (hidden otherwise).
    QLabel* searchingLine() const { return m_searching; }
    static QString searchingText();
    // The detail pane while a visible dictation is selected.
    TranscriptionDetailPane* detailPane() const { return m_pane; }
    // The purge confirmation while it shows.
    QMessageBox* confirmation() const { return m_confirm; }

    // Asks whether to purge the shown dictation; `purgeSelected` is its "Supprimer".
    void confirmDelete();
    void purgeSelected();

private:
    void refilter();
    void reloadCategories();
    void rebuildChips();
    // Colours each chip for the filter; the chips themselves stay, the one clicked included.
    void showChipSelection();
    void updateEmptyState();
    void showSelection();

    ModelContext* m_context = nullptr;
    QPointer<DictationTransformer> m_transformer;
    QPointer<OfflineTranscriptionQueue> m_offlineQueue;
    QString m_searchText;
    std::optional<TranscriptionCategory> m_categoryFilter;
    std::optional<QUuid> m_selectedID;
    std::vector<TranscriptionCategory> m_categories;

    QLineEdit* m_search = nullptr;
    QWidget* m_chipsRow = nullptr;
    FlowLayout* m_chipsLayout = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QWidget* m_listPage = nullptr; // the list and the line under it
    QLabel* m_searching = nullptr;
    QListView* m_list = nullptr;
    EmptyStateView* m_empty = nullptr;
    HistoryListModel* m_model = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    EmptyStateView* m_placeholder = nullptr;
    TranscriptionDetailPane* m_pane = nullptr;
    QPointer<QMessageBox> m_confirm;
};

} // namespace tirn
