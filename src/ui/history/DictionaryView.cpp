/*
 * Shows the dictionary as a searchable list beside the editor of the selected entry. reload()
 * fetches the entries that match the search and rebuilds the rows, at the start, on each search
 * change and whenever the container reports a change to dictionary entries. The selection is held
 * as an id in m_selectedID, not as a row, so it outlives these rebuilds and a search that hides
 * its row. select() changes that id and showSelection() brings the detail side in line with it,
 * keeping the open editor when it already shows that entry.
 */
#include "ui/history/DictionaryView.h"

#include "backup/DataBackup.h"
#include "model/DictionaryEntry.h"
#include "model/SyncEditable.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/SearchText.h"
#include "ui/common/OpeningFocus.h"
#include "ui/common/SymbolIcons.h"
#include "ui/history/DictionaryEditor.h"
#include "ui/history/DictionaryRowDelegate.h"
#include "ui/history/EmptyStateView.h"
#include "ui/history/ListDetailSplit.h"
#include "ui/shell/AppEnvironment.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tirn {

DictionaryView::DictionaryView(const AppEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_context(environment.modelContext)
{
    setObjectName(QStringLiteral("dictionaryPage"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new ListDetailSplit(260, 300, 380, QStringLiteral("Rechercher un terme"), this);
    layout->addWidget(split);
    m_search = split->search();
    m_search->setObjectName(QStringLiteral("dictionarySearch"));
    m_add = new QToolButton(split);
    m_add->setObjectName(QStringLiteral("addEntryButton"));
    m_add->setIcon(SymbolIcons::icon(QStringLiteral("plus")));
    m_add->setToolTip(QStringLiteral("Nouvelle entrée"));
    m_add->setAutoRaise(true);
    split->searchRow()->addWidget(m_add);

    m_listStack = split->listStack();
    m_model = new QStandardItemModel(this);
    m_list = new QListView(m_listStack);
    m_list->setObjectName(QStringLiteral("dictionaryList"));
    m_list->setAccessibleName(QStringLiteral("Entrées du dictionnaire"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new DictionaryRowDelegate(m_list));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listStack->addWidget(m_list);
    m_empty = new EmptyStateView(QString(), QString(), m_listStack);
    m_listStack->addWidget(m_empty);

    m_detailStack = split->detailStack();
    m_placeholder = new EmptyStateView(
        QStringLiteral("character.book.closed"),
        QStringLiteral("Ton vocabulaire : noms propres, jargon, corrections automatiques."), m_detailStack);
    m_detailStack->addWidget(m_placeholder);

    connect(m_search, &QLineEdit::textChanged, this, &DictionaryView::setSearchText);
    connect(m_add, &QToolButton::clicked, this, &DictionaryView::addEntry);
    // An invalid index means that no row is current, as when the search hides the selected entry;
    // it is ignored so that the editor stays open.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid())
            select(QUuid::fromString(current.data(Qt::UserRole).toString()));
    });
    if (m_context) {
        // Saves made by the editor are reported here as well, which is how a changed term or
        // replacement reaches its row.
        connect(&m_context->container(), &ModelContainer::didChange, this, [this](const QStringList& types) {
            if (types.contains(DictionaryEntry::recordType().name()))
                reload();
        });
    }
    // Comes last because it uses the model, both stacks and the empty state created above.
    reload();
}

std::vector<std::shared_ptr<DictionaryEntry>> DictionaryView::filteredEntries(ModelContext& context,
                                                                              const QString& searchText)
{
    FetchDescriptor<DictionaryEntry> d;
    d.sortBy = {SortDescriptor<DictionaryEntry>::by(&DictionaryEntry::term)};
    // Spaces around the search are ignored; with nothing left, no predicate is set and every entry
    // is fetched, sorted by term.
    const QString needle = searchText.trimmed();
    if (!needle.isEmpty()) {
        // The same containment as the history's search; a dictionary is a few hundred terms.
        d.predicate = [needle](const DictionaryEntry& e) {
            return SearchText::contains(e.term, needle)
                || SearchText::contains(e.replacement.value_or(QString()), needle);
        };
    }
    auto fetched = context.fetch(d);
    // A failed fetch gives an empty list, which the page shows like a dictionary without matches.
    return fetched ? std::move(*fetched) : std::vector<std::shared_ptr<DictionaryEntry>>{};
}

void DictionaryView::setSearchText(const QString& text)
{
    m_searchText = text;
    // Typing arrives here with the field already equal. A call from code sets the field, whose
    // textChanged calls this method again; that inner call finds the texts equal, which ends the
    // recursion.
    if (m_search->text() != text)
        m_search->setText(text);
    reload();
}

void DictionaryView::reload()
{
    const auto entries =
        m_context ? filteredEntries(*m_context, m_searchText) : std::vector<std::shared_ptr<DictionaryEntry>>{};
    // Making a row current below would otherwise call select() in the middle of the rebuild. The
    // block lasts until the method returns.
    const QSignalBlocker block(m_list->selectionModel());
    m_model->clear();
    for (const auto& entry : entries) {
        auto* item = new QStandardItem(entry->term);
        item->setData(entry->id.toString(QUuid::WithoutBraces), Qt::UserRole);
        item->setData(entry->replacement.value_or(QString()), DictionaryRowDelegate::replacementRole);
        item->setData(entry->isPinned, DictionaryRowDelegate::pinnedRole);
        item->setData(entry->origin == QStringLiteral("ai"), DictionaryRowDelegate::fromLearningRole);
        if (entry->origin == QStringLiteral("ai"))
            item->setToolTip(QStringLiteral("Ajoutée par l'apprentissage IA"));
        m_model->appendRow(item);
        // The rebuild dropped the current row, so it is restored by id. This has to follow
        // appendRow: an item has no valid index before it is in the model.
        if (m_selectedID && entry->id == *m_selectedID)
            m_list->setCurrentIndex(item->index());
    }
    m_empty->setText(m_searchText.isEmpty() ? QStringLiteral("Aucune entrée pour l'instant.")
                                            : QStringLiteral("Aucun résultat"));
    // The cast gives both branches a common type, as neither widget class derives from the other.
    m_listStack->setCurrentWidget(entries.empty() ? static_cast<QWidget*>(m_empty) : m_list);
    showSelection();
}

QStringList DictionaryView::listedTerms() const
{
    // Read from the model rather than fetched, so the terms come in the order and with the filter
    // of the last reload.
    QStringList terms;
    for (int row = 0; row < m_model->rowCount(); ++row)
        terms << m_model->item(row)->text();
    return terms;
}

QString DictionaryView::emptyStateText() const
{
    return m_listStack->currentWidget() == m_empty ? m_empty->text() : QString();
}

// Selecting the same id again does nothing, so drafts are kept; no value brings back the
// placeholder. The list's current row is not moved here: reload() does that.
void DictionaryView::select(const std::optional<QUuid>& id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    showSelection();
}

void DictionaryView::showSelection()
{
    // The editor lives as long as its entry is selected: a save does not rebuild it, so
    // its drafts stay as typed.
    if (m_editor && m_selectedID && m_editor->entry()->id == *m_selectedID) {
        m_detailStack->setCurrentWidget(m_editor);
        return;
    }
    if (m_editor) {
        // removeWidget takes the editor out of the stack without destroying it. The destruction is
        // deferred because a click on the editor's own delete button leads here, and that button
        // is still handling its signal.
        m_detailStack->removeWidget(m_editor);
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    // An entry hidden by the search stays in the editor.
    std::shared_ptr<DictionaryEntry> entry =
        m_selectedID && m_context ? m_context->fetchByID<DictionaryEntry>(*m_selectedID) : nullptr;
    if (!entry) {
        m_detailStack->setCurrentWidget(m_placeholder);
        return;
    }
    m_editor = new DictionaryEditor(entry, m_context, m_detailStack);
    // The connection holds the entry weakly; `target` then keeps it alive throughout
    // deleteEntry(), whatever the editor or the context lets go of meanwhile.
    connect(m_editor, &DictionaryEditor::deleteRequested, this, [this, weak = std::weak_ptr<DictionaryEntry>(entry)] {
        if (auto target = weak.lock())
            deleteEntry(target);
    });
    m_detailStack->addWidget(m_editor);
    m_detailStack->setCurrentWidget(m_editor);
}

void DictionaryView::addEntry()
{
    if (!m_context)
        return;
    auto entry = std::make_shared<DictionaryEntry>(QStringLiteral("Nouveau terme"));
    markEdited(*entry);
    m_context->insert(entry);
    (void)m_context->save();
    // The entry is inserted before this because showSelection() looks it up by id in the context.
    // The reload that follows makes its row current; if the search hides "Nouveau terme", there is
    // no row, but the editor opens all the same.
    select(entry->id);
    reload();
    // The new entry's term is typed first: typing replaces "Nouveau terme".
    if (m_editor)
        OpeningFocus::give(m_editor->termField());
}

void DictionaryView::deleteEntry(const std::shared_ptr<DictionaryEntry>& entry)
{
    if (!m_context || !entry)
        return;
    // The deletion is recorded while the entry is still in the context, with a stamp taken from
    // it, and before the save, so that one save covers both the record and the removal.
    DataBackup::recordDeletion(entry->id, DataBackup::TombstoneKind::dictionary, deletionStamp(*entry), *m_context);
    m_context->remove(entry);
    (void)m_context->save();
    // Clears the selection last, which closes the editor; a reload set off by the save still finds
    // the id selected and leaves the editor in place until here.
    select(std::nullopt);
}

} // namespace tirn
