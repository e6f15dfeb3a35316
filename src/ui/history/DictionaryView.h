#pragma once

#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QListView;
class QStackedWidget;
class QStandardItemModel;
class QToolButton;

namespace tirn {

class DictionaryEntry;
class EmptyStateView;
class DictionaryEditor;
class ModelContext;
struct AppEnvironment;

// The dictionary page: the vocabulary entries by term, narrowed by a search of their term
// and replacement, with the selected entry's editor beside them. Entries are made here,
// edited in the editor and deleted with a tombstone.
class DictionaryView : public QWidget {
    Q_OBJECT
public:
    explicit DictionaryView(const AppEnvironment& environment, QWidget* parent = nullptr);

    // The entries the list shows for a search (trimmed here), in term order.
    static std::vector<std::shared_ptr<DictionaryEntry>> filteredEntries(ModelContext& context,
                                                                         const QString& searchText);

    void setSearchText(const QString& text);
    void select(const std::optional<QUuid>& id);
    std::optional<QUuid> selectedID() const { return m_selectedID; }
    void addEntry();
    void deleteEntry(const std::shared_ptr<DictionaryEntry>& entry);

    QLineEdit* searchField() const { return m_search; }
    QToolButton* addButton() const { return m_add; }
    QListView* list() const { return m_list; }
    // The terms listed, in order.
    QStringList listedTerms() const;
    QString emptyStateText() const;
    DictionaryEditor* editor() const { return m_editor; }

private:
    void reload();
    void showSelection();

    ModelContext* m_context = nullptr;
    QString m_searchText;
    std::optional<QUuid> m_selectedID;
    QLineEdit* m_search = nullptr;
    QToolButton* m_add = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QListView* m_list = nullptr;
    QStandardItemModel* m_model = nullptr;
    EmptyStateView* m_empty = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    EmptyStateView* m_placeholder = nullptr;
    DictionaryEditor* m_editor = nullptr;
};

} // namespace tirn
