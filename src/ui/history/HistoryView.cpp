/*
 * Puts the search field, the category chips and the paged list beside the detail of one selected
 * dictation. Typing and chips change the filter and pass through refilter to the model, whose rows
 * arrive later and are announced by loaded; a save in the store refreshes the chips, the rows and
 * the detail. The selection is kept as an identifier, apart from the list's highlight, so it
 * outlasts rows that are not loaded or do not match. showSelection brings the highlight and the
 * pane in line with it. Deleting asks first, then purges the dictation shown and clears the
 * selection.
 */
#include "ui/history/HistoryView.h"

#include "ai/DictationTransformer.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "speech/DictationAudioArchive.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/common/FlowLayout.h"
#include "ui/common/LayoutClearing.h"
#include "ui/common/SymbolIcons.h"
#include "ui/history/EmptyStateView.h"
#include "ui/history/HistoryListModel.h"
#include "ui/history/HistoryRowDelegate.h"
#include "ui/history/ListDetailSplit.h"
#include "ui/history/TranscriptionDetailPane.h"
#include "ui/history/TransformResultDialog.h"
#include "ui/shell/AppEnvironment.h"

#include <QAbstractButton>
#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tirn {

namespace {

QColor chipColour(TranscriptionCategory category)
{
    switch (category) {
    case TranscriptionCategory::aiPrompt:
        return QColor(0xaf, 0x52, 0xde); // purple
    case TranscriptionCategory::otherTask:
        return QColor(0xff, 0x95, 0x00); // orange
    case TranscriptionCategory::workMessage:
        return QColor(0x00, 0x7a, 0xff); // blue
    case TranscriptionCategory::document:
        return QColor(0x58, 0x56, 0xd6); // indigo
    case TranscriptionCategory::email:
        return QColor(0x30, 0xb0, 0xc7); // teal
    case TranscriptionCategory::personalMessage:
        return QColor(0xff, 0x2d, 0x55); // pink
    }
    return {};
}

// An alpha of 64 out of 255 tints the chip to about a quarter: purple gives rgba(175, 82, 222,
// 64).
QString chipStyle(const std::optional<QColor>& selected)
{
    const QString fill = selected
        ? QStringLiteral("rgba(%1, %2, %3, 64)").arg(selected->red()).arg(selected->green()).arg(selected->blue())
        : QStringLiteral("palette(button)");
    return QStringLiteral("QPushButton { border: none; border-radius: 11px; padding: 4px 9px; background: %1; }")
        .arg(fill);
}

} // namespace

HistoryView::HistoryView(const AppEnvironment& environment, QWidget* parent)
    : QWidget(parent),
      m_context(environment.modelContext),
      m_transformer(environment.transformer),
      m_offlineQueue(environment.offlineQueue)
{
    setObjectName(QStringLiteral("historyPage"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new ListDetailSplit(300, 360, 460, QStringLiteral("Rechercher dans les dictées"), this);
    layout->addWidget(split);
    m_search = split->search();
    m_search->setObjectName(QStringLiteral("historySearch"));
    // The clear button of the page's own symbol, only while there is something to clear (the
    // style's own would look its picture up in the desktop's icon theme, on disk).
    QAction* clear =
        m_search->addAction(SymbolIcons::icon(QStringLiteral("xmark.circle.fill")), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setText(QStringLiteral("Effacer la recherche"));
    clear->setToolTip(clear->text());
    clear->setVisible(false);
    connect(clear, &QAction::triggered, m_search, &QLineEdit::clear);
    connect(m_search, &QLineEdit::textChanged, clear,
            [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    // The field and the member stay in step in both directions: typing comes in here, and
    // setSearchText writes the field when called from code.
    connect(m_search, &QLineEdit::textChanged, this, &HistoryView::setSearchText);

    // Every chip whole and in sight, on as many lines as the list's width asks.
    m_chipsRow = new QWidget(split);
    m_chipsRow->setObjectName(QStringLiteral("historyChips"));
    m_chipsRow->setAccessibleName(QStringLiteral("Catégories"));
    m_chipsLayout = new FlowLayout(6, m_chipsRow);
    m_chipsLayout->setContentsMargins(10, 0, 10, 8);
    split->extraRows()->addWidget(m_chipsRow);

    m_listStack = split->listStack();
    m_model = new HistoryListModel(m_context, this);
    // The list, and under it, while a search still reads, a line that says so.
    m_listPage = new QWidget(m_listStack);
    auto* listColumn = new QVBoxLayout(m_listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    m_list = new QListView(m_listPage);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setAccessibleName(QStringLiteral("Dictées"));
    m_list->setModel(m_model);
    // setItemDelegate does not take ownership, so the list is made the delegate's parent.
    m_list->setItemDelegate(new HistoryRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Holds as long as the delegate's sizeHint does not depend on the row; the view then need not
    // measure the items one by one.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    listColumn->addWidget(m_list, 1);
    m_searching = new QLabel(searchingText(), m_listPage);
    m_searching->setObjectName(QStringLiteral("historySearching"));
    m_searching->setAccessibleName(searchingText());
    m_searching->setAlignment(Qt::AlignCenter);
    m_searching->setContentsMargins(10, 6, 10, 6);
    m_searching->setForegroundRole(QPalette::PlaceholderText);
    m_searching->setVisible(false);
    listColumn->addWidget(m_searching);
    m_listStack->addWidget(m_listPage);
    m_empty = new EmptyStateView(QStringLiteral("waveform"), QString(), m_listStack);
    m_listStack->addWidget(m_empty);
    // An invalid index is passed over, because the selection may name a dictation whose row is not
    // loaded.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid())
            select(m_model->idAt(current.row()));
    });

    m_detailStack = split->detailStack();
    m_placeholder = new EmptyStateView(QStringLiteral("text.magnifyingglass"),
                                       QStringLiteral("Sélectionne une dictée pour voir le détail."), m_detailStack);
    m_detailStack->addWidget(m_placeholder);

    // The rows come from a worker: the list and the empty state change once they are in.
    connect(m_model, &HistoryListModel::loaded, this, [this] {
        updateEmptyState();
        showSelection();
    });
    if (m_context) {
        connect(&m_context->container(), &ModelContainer::didChange, this, [this](const QStringList& types) {
            if (!types.contains(Transcription::recordType().name()))
                return;
            // The dictation shown takes what another context saved before the pane reads it
            // again; the list's rows follow once the worker has read them.
            (void)m_context->refreshUnchanged({Transcription::recordType().name()});
            reloadCategories();
            m_model->reload();
            // Judged on the record, not on the rows, so the detail need not wait for the worker.
            showSelection();
        });
    }
    // The chips come first, then the first read: until refilter calls setFilter the model has
    // asked for nothing.
    reloadCategories();
    refilter();
}

void HistoryView::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    // Stored before the field is written: setText emits textChanged, which calls back in here and
    // must find the text unchanged to stop. The model is then asked once.
    m_searchText = text;
    if (m_search->text() != text)
        m_search->setText(text);
    refilter();
}

void HistoryView::setCategoryFilter(std::optional<TranscriptionCategory> category)
{
    // Pressing the current chip sets the same filter again: chips never toggle off.
    m_categoryFilter = category;
    showChipSelection();
    refilter();
}

void HistoryView::refilter()
{
    m_model->setFilter(m_searchText, m_categoryFilter);
    // Whether the selection shows depends on the filter alone: the detail follows at once.
    showSelection();
}

void HistoryView::reloadCategories()
{
    std::vector<TranscriptionCategory> categories =
        m_context ? HistoryListModel::availableCategories(*m_context) : std::vector<TranscriptionCategory>{};
    // Chips are rebuilt only when the categories differ, so a save does not replace the buttons
    // under the pointer or the focus. An empty layout goes on to rebuildChips, which hides the row
    // at the first call even if both lists are empty.
    if (categories == m_categories && m_chipsLayout->count() > 0)
        return;
    m_categories = std::move(categories);
    rebuildChips();
}

void HistoryView::rebuildChips()
{
    clearLayoutLater(m_chipsLayout);
    m_chipsRow->setVisible(!m_categories.empty());
    if (m_categories.empty())
        return;
    auto addChip = [this](const QString& title, std::optional<TranscriptionCategory> category) {
        auto* chip = new QPushButton(title, m_chipsRow);
        chip->setFlat(true);
        // A toggle, so that a screen reader says which filter is on.
        chip->setCheckable(true);
        QFont caption = chip->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.9);
        caption.setWeight(QFont::Medium);
        chip->setFont(caption);
        // showChipSelection reads this back to tell the chips apart; the chip for all categories
        // carries an empty string.
        chip->setProperty("category", category ? transcription_category::rawValue(*category) : QString());
        connect(chip, &QPushButton::clicked, this, [this, category] { setCategoryFilter(category); });
        m_chipsLayout->addWidget(chip);
    };
    addChip(QStringLiteral("Toutes"), std::nullopt);
    for (const TranscriptionCategory category : m_categories)
        addChip(transcription_category::displayName(category), category);
    showChipSelection();
}

// The filter alone decides what looks pressed: with no filter the chip without a category takes
// the palette's highlight, otherwise the chip of the filter takes its own colour.
void HistoryView::showChipSelection()
{
    const QColor accent = palette().color(QPalette::Highlight);
    for (QPushButton* chip : chips()) {
        const QString raw = chip->property("category").toString();
        const std::optional<TranscriptionCategory> category =
            raw.isEmpty() ? std::nullopt : transcription_category::fromRawValue(raw);
        std::optional<QColor> selected;
        if (!category && !m_categoryFilter)
            selected = accent;
        else if (category && m_categoryFilter == category)
            selected = chipColour(*category);
        chip->setStyleSheet(chipStyle(selected));
        // A click has already toggled a checkable button, so clicking the current chip would leave
        // it unchecked; this puts it back. setChecked does not emit clicked, so the filter is not
        // set again.
        chip->setChecked(selected.has_value());
    }
}

std::vector<QPushButton*> HistoryView::chips() const
{
    std::vector<QPushButton*> found;
    for (int i = 0; i < m_chipsLayout->count(); ++i) {
        if (auto* chip = qobject_cast<QPushButton*>(m_chipsLayout->itemAt(i)->widget()))
            found.push_back(chip);
    }
    return found;
}

QWidget* HistoryView::chipsRow() const
{
    return m_chipsRow;
}

QString HistoryView::searchingText()
{
    return QStringLiteral("Recherche en cours…");
}

void HistoryView::updateEmptyState()
{
    // Before the first rows come, the list stays empty without saying that nothing matched;
    // while a search still reads, it says so rather than that nothing matched.
    const bool empty = m_model->hasAnswered() && m_model->rowCount() == 0;
    const bool partial = m_model->isPartial();
    // The search as typed: a search of spaces still counts as a search here.
    m_empty->setText(partial                      ? searchingText()
                         : m_searchText.isEmpty() ? QStringLiteral("Aucune dictée pour l'instant.")
                                                  : QStringLiteral("Aucun résultat"));
    // The two messages exclude each other: a part without rows puts the searching text in the
    // empty state, a part with 12 rows shows the list with this line below it.
    m_searching->setVisible(partial && !empty);
    m_listStack->setCurrentWidget(empty ? static_cast<QWidget*>(m_empty) : m_listPage);
}

QString HistoryView::emptyStateText() const
{
    return m_listStack->currentWidget() == m_empty ? m_empty->text() : QString();
}

void HistoryView::select(const std::optional<QUuid>& id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    showSelection();
}

// Runs on a new selection, a new filter, fresh rows and a change of the store. It sets the
// highlight, asks whether the dictation is visible, then keeps, replaces or removes the pane; the
// selected identifier itself is not changed here.
void HistoryView::showSelection()
{
    // The list's highlight follows the selection when the row is loaded.
    const int row = m_selectedID ? m_model->rowOf(*m_selectedID) : -1;
    {
        // This highlight follows the selection, so it must not come back through currentChanged as
        // a choice made in the list.
        const QSignalBlocker block(m_list->selectionModel());
        if (row >= 0)
            m_list->setCurrentIndex(m_model->index(row));
        else
            m_list->clearSelection();
    }
    // A selection hidden by the filter keeps its place and shows again when it matches.
    const bool visible = m_selectedID && m_model->isVisible(*m_selectedID);
    const QUuid shownID = m_pane && m_pane->transcription() ? m_pane->transcription()->id : QUuid();
    // The pane of the same dictation stays as it is: rebuilding it each time rows arrive would
    // throw away the state it holds.
    if (visible && m_pane && shownID == *m_selectedID) {
        m_detailStack->setCurrentWidget(m_pane);
        return;
    }
    if (m_pane) {
        // Taken out of the stack and retired first, deleted only once control is back in the event
        // loop, as a call from the pane may still be running. m_pane is cleared so that no later
        // call uses the old one.
        m_detailStack->removeWidget(m_pane);
        m_pane->retire();
        m_pane->deleteLater();
        m_pane = nullptr;
    }
    std::shared_ptr<Transcription> dictation =
        visible && m_context ? m_context->fetchByID<Transcription>(*m_selectedID) : nullptr;
    // No selection, a filter that hides it or a record not found ends at the placeholder. The
    // identifier stays in m_selectedID, so a filter that matches the dictation again brings its
    // pane back.
    if (!dictation) {
        m_detailStack->setCurrentWidget(m_placeholder);
        return;
    }
    m_pane = new TranscriptionDetailPane(std::move(dictation), m_context, m_transformer, m_detailStack);
    m_pane->setOfflineQueue(m_offlineQueue);
    connect(m_pane, &TranscriptionDetailPane::deleteRequested, this, &HistoryView::confirmDelete);
    m_detailStack->addWidget(m_pane);
    m_detailStack->setCurrentWidget(m_pane);
}

void HistoryView::confirmDelete()
{
    // One question at a time: a second request while m_confirm is set is dropped.
    if (!m_pane || m_confirm)
        return;
    // The answer comes later, so the callback keeps neither the dictation nor the page alive. If
    // either is gone, or the pane shows another dictation by then, confirming deletes nothing.
    std::weak_ptr<Transcription> target = m_pane->transcription();
    QPointer<HistoryView> self(this);
    m_confirm = DestructiveConfirmation::open(
        this, QStringLiteral("Supprimer cette dictée ?"),
        QStringLiteral("Le texte est effacé ; les statistiques (mots, durée) sont conservées."),
        QStringLiteral("Supprimer"), [self, target] {
            // The dictation the question was asked about, even if the selection moved since.
            if (auto dictation = target.lock();
                self && dictation && self->m_pane && self->m_pane->transcription() == dictation)
                self->purgeSelected();
        });
    m_confirm->setObjectName(QStringLiteral("purgeConfirmation"));
    DestructiveConfirmation::confirmButton(m_confirm)->setObjectName(QStringLiteral("confirmPurge"));
    DestructiveConfirmation::cancelButton(m_confirm)->setObjectName(QStringLiteral("cancelPurge"));
}

void HistoryView::purgeSelected()
{
    // The pane, not m_selectedID, names what is purged, as it is the pane that the confirmation
    // compared with its target.
    if (!m_pane || !m_pane->transcription() || !m_context)
        return;
    // The recording goes with the texts: a purged dictation keeps only its counts.
    DictationAudioArchive::purge(*m_pane->transcription(), QStringLiteral("detailPane"),
                                 QStringLiteral("HistoryView.cpp"));
    (void)m_context->save();
    // The save may already have replaced the pane through didChange, so m_pane is not read past
    // it. Dropping the selection leaves the placeholder in the detail column.
    select(std::nullopt);
}

} // namespace tirn
