/*
 * Shows the listed presets beside the editor of the selected one and keeps both in step with the
 * store. `reload` fetches into `m_prompts`, `fillList` brings the rows and the current row in
 * line, and `showSelected` keeps, replaces or removes the editor. A save made here or elsewhere
 * comes back through the container's change signal to `reload`, so these methods can be entered
 * again while a flush is running. `m_selectedID` is the one record of the selection; the list's
 * current row and the editor are derived from it, and it may name a preset that is not listed at
 * the moment.
 */
#include "ui/prompts/PromptsView.h"

#include "core/SharedDefaults.h"
#include "dictation/DictationController.h"
#include "model/PromptPreset.h"
#include "model/SyncEditable.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/common/Divider.h"
#include "ui/common/OpeningFocus.h"
#include "ui/common/SymbolIcons.h"
#include "ui/history/EmptyStateView.h"
#include "ui/prompts/AIPromptButton.h"
#include "ui/prompts/PromptAssistantView.h"
#include "ui/prompts/PromptEditor.h"
#include "ui/prompts/PromptListRow.h"
#include "ui/prompts/TrashedPromptsSheet.h"
#include "ui/shell/AppEnvironment.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace tirn {

PromptsView::PromptsView(const AppEnvironment& environment, QWidget* parent)
    : PromptsView(environment.modelContext, environment.dictation, parent)
{
}

// The widgets are built first, then the signals are connected, and `reload` fills the page last.
// Both pointers may be null: without a context nothing is fetched or added, and without dictation
// the two creation buttons are disabled.
PromptsView::PromptsView(ModelContext* context, DictationController* dictation, QWidget* parent)
    : QWidget(parent), m_context(context), m_dictation(dictation)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter);

    auto* sidebar = new QWidget(splitter);
    sidebar->setMinimumWidth(250);
    sidebar->setMaximumWidth(340);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 10, 10, 10);
    auto* title = new QLabel(tr("Prompts"), sidebar);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    m_createWithAI = aiPromptButton(tr("Créer avec l'IA"), sidebar, true);
    m_createWithAI->setObjectName(QStringLiteral("createPromptWithAIButton"));
    m_createWithAI->setToolTip(tr("Décris la transformation, l'IA rédige le prompt"));
    header->addWidget(m_createWithAI);
    m_add = new QToolButton(sidebar);
    m_add->setObjectName(QStringLiteral("newPromptButton"));
    m_add->setAutoRaise(true);
    m_add->setIcon(SymbolIcons::icon(QStringLiteral("plus")));
    m_add->setToolTip(tr("Nouveau prompt (vierge)"));
    header->addWidget(m_add);
    side->addLayout(header);
    side->addWidget(horizontalDivider(sidebar));

    m_list = new QListWidget(sidebar);
    m_list->setObjectName(QStringLiteral("promptsList"));
    m_list->setAccessibleName(tr("Prompts"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    side->addWidget(m_list, 1);

    m_trashRow = new QWidget(sidebar);
    auto* trashColumn = new QVBoxLayout(m_trashRow);
    trashColumn->setContentsMargins(0, 0, 0, 0);
    trashColumn->setSpacing(0);
    trashColumn->addWidget(horizontalDivider(m_trashRow));
    m_trash = new QPushButton(m_trashRow);
    m_trash->setObjectName(QStringLiteral("promptsTrashButton"));
    m_trash->setFlat(true);
    m_trash->setToolTip(tr("Prompts supprimés, conservés 30 jours"));
    auto* trashLabel = new QHBoxLayout(m_trash);
    trashLabel->setContentsMargins(10, 6, 10, 6);
    trashLabel->setSpacing(6);
    auto* trashIcon = new QLabel(m_trash);
    trashIcon->setPixmap(SymbolIcons::icon(QStringLiteral("trash")).pixmap(16, 16));
    trashLabel->addWidget(trashIcon);
    trashLabel->addWidget(new QLabel(tr("Corbeille"), m_trash));
    trashLabel->addStretch(1);
    m_trashCountLabel = new QLabel(m_trash);
    m_trashCountLabel->setObjectName(QStringLiteral("promptsTrashCount"));
    m_trashCountLabel->setForegroundRole(QPalette::PlaceholderText);
    trashLabel->addWidget(m_trashCountLabel);
    // The labels lie on top of the button, so they let mouse events through and the whole row acts
    // as one button.
    for (QLabel* label : m_trash->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    trashColumn->addWidget(m_trash);
    side->addWidget(m_trashRow);

    m_detail = new QStackedWidget(splitter);
    m_detail->setMinimumWidth(380);
    m_placeholder = new EmptyStateView(QStringLiteral("text.badge.star"), QString(), m_detail);
    m_placeholder->setObjectName(QStringLiteral("promptsPlaceholder"));
    m_placeholderCreate = aiPromptButton(tr("Créer avec l'IA"), m_placeholder);
    m_placeholderCreate->setObjectName(QStringLiteral("placeholderCreateWithAIButton"));
    m_placeholder->addAction(m_placeholderCreate);
    m_detail->addWidget(m_placeholder);
    splitter->addWidget(sidebar);
    splitter->addWidget(m_detail);
    // Only the detail pane has a stretch factor, so extra width goes to the editor while the
    // sidebar stays between 250 and 340 pixels.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({280, 700});

    connect(m_add, &QToolButton::clicked, this, [this] { addBlankPreset(); });
    for (QPushButton* create : {m_createWithAI, m_placeholderCreate}) {
        create->setEnabled(m_dictation != nullptr);
        connect(create, &QPushButton::clicked, this, [this] { showAssistant(); });
    }
    connect(m_trash, &QPushButton::clicked, this, [this] { showTrash(); });
    // A null item means only that no row is current; it does not clear the selection. Clearing is
    // done by `select(std::nullopt)`.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            select(QUuid::fromString(item->data(Qt::UserRole).toString()));
    });
    if (m_context) {
        // Changes of other record types are ignored, which spares a fetch for each unrelated save.
        connect(&m_context->container(), &ModelContainer::didChange, this, [this](const QStringList& types) {
            if (types.contains(PromptPreset::recordType().name()))
                reload();
        });
    }
    reload();
}

PromptsView::~PromptsView()
{
    // The editor's last save must not reach a page that is half gone.
    if (m_context)
        disconnect(&m_context->container(), nullptr, this, nullptr);
    // The editor is a child widget, destroyed by the `QWidget` base after this class's members are
    // gone. Flushing here means its own destructor finds nothing left to save.
    if (m_editor)
        m_editor->flushPendingSave();
}

void PromptsView::reload()
{
    if (!m_context)
        return;
    FetchDescriptor<PromptPreset> listed;
    listed.where = {ColumnMatch::equal(QStringLiteral("isTrashed"), false)};
    // Only the order: a pinned preset keeps its place, and equal orders come as stored.
    listed.sortBy = {SortDescriptor<PromptPreset>::by(&PromptPreset::sortOrder)};
    // When the fetch fails, the page keeps the rows and the selection it already shows.
    auto found = m_context->fetch(listed);
    if (!found)
        return;
    m_prompts = std::move(*found);
    FetchDescriptor<PromptPreset> trashed;
    trashed.where = {ColumnMatch::equal(QStringLiteral("isTrashed"), true)};
    // A failed count keeps the last known number, so the trash row does not vanish because of an
    // error.
    m_trashCount = m_context->fetchCount(trashed).value_or(m_trashCount);
    fillList();
    showSelected();
}

void PromptsView::fillList()
{
    // Clearing the list and moving the current row would emit `currentItemChanged` and lead back
    // into `select` halfway through the update.
    const QSignalBlocker block(m_list);
    // Most saves change a preset and not the list: then its rows only show it again. This
    // also spares the list a rebuild while the click that selects a row (whose leaving
    // editor saves) is still being handled.
    bool sameRows = m_list->count() == qsizetype(m_prompts.size());
    // Rows match when they hold the same objects in the same order. With rows A, B, a renamed B is
    // only refreshed, while B, A or A, B, C leads to a rebuild. Comparing objects and not ids also
    // replaces a row whose preset now comes as another object.
    for (int i = 0; sameRows && i < m_list->count(); ++i) {
        auto* row = qobject_cast<PromptListRow*>(m_list->itemWidget(m_list->item(i)));
        sameRows = row && row->preset() == m_prompts[size_t(i)];
    }
    if (sameRows) {
        for (int i = 0; i < m_list->count(); ++i) {
            qobject_cast<PromptListRow*>(m_list->itemWidget(m_list->item(i)))->refresh();
            m_list->item(i)->setData(Qt::AccessibleTextRole, m_prompts[size_t(i)]->name);
        }
    } else {
        // Clearing loses the scroll position, so it is read before the rebuild and put back once
        // the rows exist again.
        const int scroll = m_list->verticalScrollBar()->value();
        m_list->clear();
        for (const auto& preset : m_prompts) {
            auto* item = new QListWidgetItem(m_list);
            // The same brace-free form is used for `key` below; the two must stay alike, because
            // the current row is found by comparing these strings.
            item->setData(Qt::UserRole, preset->id.toString(QUuid::WithoutBraces));
            // The row draws the name itself: screen readers read the item's.
            item->setData(Qt::AccessibleTextRole, preset->name);
            auto* row = new PromptListRow(preset, m_list);
            // A width of 1 keeps a long name from widening the item; only the height is taken from
            // the row.
            item->setSizeHint(QSize(1, row->sizeHint().height()));
            m_list->setItemWidget(item, row);
        }
        m_list->verticalScrollBar()->setValue(scroll);
    }
    const QListWidgetItem* current = m_list->currentItem();
    const QString key = m_selectedID ? m_selectedID->toString(QUuid::WithoutBraces) : QString();
    // With no selection `key` is empty and equals no row's id, so a leftover current row is
    // cleared. A selected id that is not listed also leaves no current row, but `m_selectedID` is
    // kept.
    if (!current || current->data(Qt::UserRole).toString() != key) {
        m_list->setCurrentRow(-1);
        for (int i = 0; m_selectedID && i < m_list->count(); ++i)
            if (m_list->item(i)->data(Qt::UserRole).toString() == key)
                m_list->setCurrentRow(i);
    }
    m_trashRow->setVisible(m_trashCount > 0);
    m_trashCountLabel->setText(QString::number(m_trashCount));
    m_placeholder->setText(placeholderText());
}

QString PromptsView::placeholderText() const
{
    return m_prompts.empty()
        ? tr("Aucun prompt pour l'instant — décris ce que tu veux, l'IA rédige le prompt pour toi.")
        : tr("Tes prompts d'amélioration et de transformation.");
}

// Redraws the row that holds this very object. The editor's `edited` signal leads here, so the
// list follows the typing without waiting for the save and the reload after it.
void PromptsView::refreshRow(const PromptPreset& preset)
{
    for (int i = 0; i < m_list->count(); ++i) {
        auto* row = qobject_cast<PromptListRow*>(m_list->itemWidget(m_list->item(i)));
        if (row && row->preset().get() == &preset)
            row->refresh();
    }
}

// Looks the id up in the list as last fetched. Null therefore means either no selection or a
// selected preset that is not listed, for instance one trashed elsewhere; when that one is
// restored, the kept id finds it again.
std::shared_ptr<PromptPreset> PromptsView::selectedPreset() const
{
    if (!m_selectedID)
        return nullptr;
    for (const auto& preset : m_prompts)
        if (preset->id == *m_selectedID)
            return preset;
    return nullptr;
}

void PromptsView::select(const std::optional<QUuid>& id)
{
    if (m_selectedID == id)
        return;
    // The leaving editor's waiting edit is written before anything else changes.
    if (m_editor)
        m_editor->flushPendingSave();
    // The flush above may have reloaded the page, and that had to happen with the old id. From
    // here on the new id counts, and the two calls bring the row and the editor in line with it.
    m_selectedID = id;
    fillList();
    showSelected();
}

// Ends in one of three states: the placeholder when no listed preset is selected, the present
// editor refreshed when it already holds the preset, or a new editor. Holding the preset means the
// same object, so an editor never goes on writing into one that the list has replaced.
void PromptsView::showSelected()
{
    auto preset = selectedPreset();
    if (m_editor && m_editor->preset() != preset) {
        // A new editor for every preset. Taking the old one out hides it, which writes its
        // waiting edit; that save reloads the page, so the selection is looked at again.
        PromptEditor* leaving = std::exchange(m_editor, nullptr);
        m_detail->removeWidget(leaving);
        leaving->flushPendingSave();
        // Deletion waits for the event loop, because this call may come from inside one of the
        // leaving editor's own handlers, such as a save that reloads the page.
        leaving->deleteLater();
        preset = selectedPreset();
    }
    if (!preset) {
        m_detail->setCurrentWidget(m_placeholder);
        return;
    }
    // Besides an editor that was right from the start, this catches one built by a nested call
    // during the flush above; without the check a second editor would be made for the same preset.
    if (m_editor) {
        m_editor->refresh();
        return;
    }
    m_editor = new PromptEditor(
        preset, *m_context, [this] { confirmDelete(); }, m_detail, m_dictation ? &m_dictation->claude() : nullptr);
    // The connection holds the preset weakly, so it does not by itself keep the preset alive.
    std::weak_ptr<PromptPreset> weak = preset;
    connect(m_editor, &PromptEditor::edited, this, [this, weak] {
        if (auto p = weak.lock())
            refreshRow(*p);
    });
    m_detail->addWidget(m_editor);
    m_detail->setCurrentWidget(m_editor);
}

// Orders 0, 3 and 7 give 8, even when a preset in the trash has 9. At the largest value the new
// preset shares its order with the last one.
qint64 PromptsView::nextSortOrder() const
{
    if (!m_context)
        return 0;
    FetchDescriptor<PromptPreset> last;
    last.where = {ColumnMatch::equal(QStringLiteral("isTrashed"), false)};
    last.sortBy = {SortDescriptor<PromptPreset>::by(&PromptPreset::sortOrder, SortOrder::reverse)};
    last.fetchLimit = 1;
    const auto found = m_context->fetchOrNone(last);
    if (found.empty())
        return 0;
    const qint64 largest = found.front()->sortOrder;
    return largest == std::numeric_limits<qint64>::max() ? largest : largest + 1;
}

void PromptsView::addBlankPreset()
{
    addPreset(QStringLiteral("Nouveau prompt"), QString());
}

void PromptsView::addPresetFromAssistant(const QString& proposal)
{
    addPreset(tr("Prompt IA"), proposal);
}

// The save comes before `select` for a reason: `select` looks in `m_prompts`, which only `reload`
// fills, and it is the store's change that sets off the reload. Selected too early, the id would
// find no preset and the placeholder would show.
void PromptsView::addPreset(const QString& name, const QString& prompt)
{
    if (!m_context)
        return;
    auto preset = std::make_shared<PromptPreset>(name, prompt, nextSortOrder());
    markEdited(*preset);
    m_context->insert(preset);
    // A failed save stays in the context and goes out with the next one.
    (void)m_context->save();
    select(preset->id);
    // The new preset is named first: typing replaces its given name.
    if (m_editor)
        OpeningFocus::give(m_editor->nameField());
}

void PromptsView::confirmDelete()
{
    // One question at a time: while the box exists, another press of the delete button does
    // nothing.
    if (m_confirmation)
        return;
    m_confirmation = DestructiveConfirmation::open(
        this, tr("Supprimer ce prompt ?"), tr("Les modes qui l'utilisent retomberont sur la correction simple."),
        tr("Supprimer"), [this] { deleteSelectedPreset(); });
}

void PromptsView::deleteSelectedPreset()
{
    const auto preset = selectedPreset();
    if (!preset || !m_context)
        return;
    // A waiting edit is written first, so that the trash date and the last edit stay one
    // instant.
    if (m_editor)
        m_editor->flushPendingSave();
    // The local shared pointer keeps the preset alive through the reload that follows the save,
    // when it leaves `m_prompts`. The shared list is published only after the preset has been
    // trashed and saved.
    preset->moveToTrash();
    (void)m_context->save();
    SharedDefaults::publishPromptPresets(*m_context);
    // Forgetting the id means that a preset deleted here and restored later is listed again but
    // not selected.
    select(std::nullopt);
}

PromptAssistantView* PromptsView::showAssistant()
{
    if (!m_dictation)
        return nullptr;
    // While an assistant is still alive it is opened again instead of a second one being made;
    // closing deletes it, which resets the pointer.
    if (!m_assistant) {
        m_assistant = new PromptAssistantView(
            tr("Nouveau prompt"), QString(), [this](const QString& proposal) { addPresetFromAssistant(proposal); },
            m_dictation->claude(), this);
        m_assistant->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_assistant->open();
    return m_assistant;
}

TrashedPromptsSheet* PromptsView::showTrash()
{
    if (!m_context)
        return nullptr;
    // A closed sheet is deleted and the pointer turns null, so the next opening builds a fresh
    // one.
    if (!m_sheet) {
        m_sheet = new TrashedPromptsSheet(*m_context, this);
        m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_sheet->open();
    return m_sheet;
}

} // namespace tirn
