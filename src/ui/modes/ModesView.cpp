/*
 * Builds a split page with the list of modes on the left and, on the right, either a placeholder
 * or the editor of the selected mode. Data comes in through reload and reloadPresets, which fetch
 * from the model context into m_modes and m_presets and run again when the container reports a
 * change to those types. The selection is kept as an id in m_selectedID, not as a row or an
 * object, so it survives a rebuild of the list; showEditor turns that id back into a mode. The
 * code that rebuilds the list or moves its current row blocks the list's signals, otherwise those
 * steps would come back as user selections.
 */
#include "ui/modes/ModesView.h"

#include "backup/DataBackup.h"
#include "dictation/AppModeTriggers.h"
#include "dictation/DictationController.h"
#include "dictation/DictationShortcuts.h"
#include "model/PromptPreset.h"
#include "model/SyncEditable.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/common/OpeningFocus.h"
#include "ui/common/SymbolIcons.h"
#include "ui/modes/ModeEditor.h"
#include "ui/modes/ModeListRow.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace tirn {

namespace {

// The item data slot that holds the mode's QUuid; rows are matched to modes by this value, not by
// their position.
constexpr int kIDRole = Qt::UserRole;

} // namespace

// The widgets come first, then the connections, then the first load, because reload and
// reloadPresets write into m_list and m_detail. Nothing is selected at the end, so the page opens
// on the placeholder.
ModesView::ModesView(Collaborators collaborators, QWidget* parent)
    : QWidget(parent),
      m_context(collaborators.context),
      m_triggers(collaborators.triggers),
      m_models(collaborators.models),
      m_dictation(collaborators.dictation),
      m_shortcuts(collaborators.shortcuts)
{
    setObjectName(QStringLiteral("modesPage"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);

    auto* left = new QWidget(m_splitter);
    left->setMinimumWidth(250);
    left->setMaximumWidth(340);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 10, 10, 10);
    auto* title = new QLabel(tr("Modes"), left);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    auto* add = new QToolButton(left);
    add->setObjectName(QStringLiteral("newModeButton"));
    add->setAutoRaise(true);
    add->setToolTip(tr("Nouveau mode"));
    add->setIcon(QIcon(
        SymbolIcons::glyph(QStringLiteral("plus"), palette().color(QPalette::WindowText), 16, devicePixelRatioF())));
    // Without a drawing for the symbol the button would be blank, so it falls back to a plain plus
    // sign.
    if (!SymbolIcons::knows(QStringLiteral("plus")))
        add->setText(QStringLiteral("+"));
    connect(add, &QToolButton::clicked, this, &ModesView::createMode);
    header->addWidget(add);
    leftLayout->addLayout(header);
    auto* divider = new QFrame(left);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    leftLayout->addWidget(divider);
    m_list = new QListWidget(left);
    m_list->setObjectName(QStringLiteral("modesList"));
    m_list->setAccessibleName(tr("Modes"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    leftLayout->addWidget(m_list, 1);
    // A null item means that the list has no current row, which is passed on as "nothing
    // selected". The changes made by fillList and select happen under a signal blocker and do not
    // arrive here.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        select(item ? std::optional<QUuid>(item->data(kIDRole).toUuid()) : std::nullopt);
    });

    m_detail = new QStackedWidget(m_splitter);
    m_detail->setMinimumWidth(380);
    m_placeholder = new QWidget(m_detail);
    m_placeholder->setObjectName(QStringLiteral("modesPlaceholder"));
    auto* placeholder = new QVBoxLayout(m_placeholder);
    placeholder->setSpacing(8);
    placeholder->addStretch(1);
    auto* glyph = new QLabel(m_placeholder);
    QColor tertiary = palette().color(QPalette::PlaceholderText);
    tertiary.setAlphaF(0.6);
    glyph->setPixmap(SymbolIcons::glyph(QStringLiteral("slider.horizontal.3"), tertiary, 30, devicePixelRatioF()));
    placeholder->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* hint = new QLabel(tr("Sélectionne un mode, ou crée-en un nouveau."), m_placeholder);
    hint->setForegroundRole(QPalette::PlaceholderText);
    placeholder->addWidget(hint, 0, Qt::AlignHCenter);
    placeholder->addStretch(1);
    m_detail->addWidget(m_placeholder);
    m_splitter->addWidget(left);
    m_splitter->addWidget(m_detail);
    // Only the detail pane has a stretch factor, so extra window width goes to the editor while
    // the list stays near its 280 pixels, within its limits of 250 and 340.
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({280, 600});

    // One notice can name both types. The presets go first, so that an open editor already has the
    // new ones when reload refreshes it.
    if (m_context) {
        connect(&m_context->container(), &ModelContainer::didChange, this, [this](const QStringList& types) {
            if (types.contains(PromptPreset::recordType().name()))
                reloadPresets();
            if (types.contains(TranscriptionMode::recordType().name()))
                reload();
        });
    }
    // A change of active mode only moves the mark, so the rows are redrawn from m_modes without a
    // new fetch.
    if (m_dictation)
        connect(m_dictation, &DictationController::activeModeIDChanged, this, [this] { fillList(); });
    reloadPresets();
    reload();
}

std::optional<QUuid> ModesView::activeModeID() const
{
    return m_dictation ? m_dictation->activeModeID() : std::nullopt;
}

// Fetches the modes by sortOrder and redraws the list, then settles the open editor. Without a
// context, or when the fetch fails, the previous list and editor stay as they were.
void ModesView::reload()
{
    if (!m_context)
        return;
    FetchDescriptor<TranscriptionMode> all;
    all.sortBy = {SortDescriptor<TranscriptionMode>::by(&TranscriptionMode::sortOrder)};
    auto modes = m_context->fetch(all);
    if (!modes)
        return;
    m_modes = std::move(*modes);
    fillList();
    // A mode deleted elsewhere leaves the placeholder; one changed elsewhere shows its values.
    if (m_editor) {
        // Compares the objects themselves, not their ids: the editor may stay only if the very
        // object it edits is still listed.
        const bool listed =
            std::any_of(m_modes.begin(), m_modes.end(), [this](const auto& m) { return m == m_editor->mode(); });
        if (listed)
            m_editor->refresh();
        else
            showEditor();
    }
}

void ModesView::fillList()
{
    // clear() drops the current item, and the signal for that would reach select with no id,
    // losing m_selectedID and closing the editor on each redraw.
    const QSignalBlocker block(m_list);
    m_list->clear();
    const std::optional<QUuid> active = activeModeID();
    for (const auto& mode : m_modes) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(kIDRole, mode->id);
        const bool isActive = active && mode->id == *active;
        // The row draws the name itself: screen readers read the item's.
        item->setData(Qt::AccessibleTextRole, mode->name);
        if (isActive)
            item->setData(Qt::AccessibleDescriptionRole, tr("Mode actif"));
        auto* row = new ModeListRow(*mode, isActive, m_triggers, m_list);
        // As wide as the list: a long name is elided in the row rather than scrolled to.
        item->setSizeHint(QSize(1, row->sizeHint().height()));
        m_list->setItemWidget(item, row);
        // Puts the highlight back by id after the rebuild. If the selected mode is no longer
        // listed, no row becomes current.
        if (m_selectedID && mode->id == *m_selectedID)
            m_list->setCurrentItem(item);
    }
}

void ModesView::reloadPresets()
{
    if (!m_context)
        return;
    FetchDescriptor<PromptPreset> live;
    // Presets in the trash are left out, so the editor is not given them as choices.
    live.where = {ColumnMatch::equal(QStringLiteral("isTrashed"), false)};
    live.sortBy = {SortDescriptor<PromptPreset>::by(&PromptPreset::sortOrder)};
    auto presets = m_context->fetch(live);
    if (!presets)
        return;
    m_presets = std::move(*presets);
    if (m_editor)
        m_editor->setPresets(m_presets);
}

// The one way to change the selection, used by the list, createMode and deleteMode. An id equal to
// the current one returns early and leaves the open editor untouched. An id that matches no row
// leaves no current row, and showEditor then shows the placeholder.
void ModesView::select(const std::optional<QUuid>& id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    {
        const QSignalBlocker block(m_list);
        m_list->setCurrentItem(nullptr);
        for (int row = 0; row < m_list->count(); ++row)
            if (id && m_list->item(row)->data(kIDRole).toUuid() == *id)
                m_list->setCurrentRow(row);
    }
    showEditor();
}

// Brings the right pane in line with m_selectedID. It looks the id up in m_modes, keeps the
// present editor if it already edits that object, and otherwise replaces it or falls back to the
// placeholder. m_modes must therefore be up to date before the call.
void ModesView::showEditor()
{
    std::shared_ptr<TranscriptionMode> selected;
    for (const auto& mode : m_modes)
        if (m_selectedID && mode->id == *m_selectedID && !selected)
            selected = mode;
    if (m_editor && (!selected || m_editor->mode() != selected)) {
        m_detail->removeWidget(m_editor);
        // Destruction waits for the event loop, so an editor whose own code led here is not
        // destroyed while that code runs. The pointer is cleared at once, so editor() does not
        // return it in the meantime.
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    if (selected && !m_editor && m_context) {
        m_editor = new ModeEditor(
            selected, {*m_context, m_triggers, m_models}, [this] { confirmDelete(); }, m_detail);
        m_editor->setPresets(m_presets);
        // Binding an application here can take it from another mode, so the whole list is redrawn,
        // not just the selected row.
        connect(m_editor, &ModeEditor::triggerAppsChanged, this, &ModesView::fillList);
        m_detail->addWidget(m_editor);
    }
    m_detail->setCurrentWidget(m_editor ? static_cast<QWidget*>(m_editor) : m_placeholder);
}

// Reads the marks from the row widgets, so the answer is what the list shows, not what the
// controller says now.
QList<QUuid> ModesView::markedModes() const
{
    QList<QUuid> out;
    for (int row = 0; row < m_list->count(); ++row) {
        auto* widget = qobject_cast<ModeListRow*>(m_list->itemWidget(m_list->item(row)));
        if (widget && widget->isMarkedActive())
            out.append(m_list->item(row)->data(kIDRole).toUuid());
    }
    return out;
}

QStringList ModesView::rowApps(const QUuid& id) const
{
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->data(kIDRole).toUuid() == id)
            if (auto* widget = qobject_cast<ModeListRow*>(m_list->itemWidget(m_list->item(row))))
                return widget->apps();
    return {};
}

// Takes the highest sortOrder through a descending fetch limited to one record and goes one above
// it: with 0, 3 and 7 stored, the new mode gets 8. An empty store or a failed fetch gives 0.
std::shared_ptr<TranscriptionMode> ModesView::insertNewMode(ModelContext& context, const QString& name)
{
    FetchDescriptor<TranscriptionMode> last;
    last.sortBy = {SortDescriptor<TranscriptionMode>::by(&TranscriptionMode::sortOrder, SortOrder::reverse)};
    last.fetchLimit = 1;
    const auto highest = context.fetch(last);
    qint64 order = 0;
    if (highest && !highest->empty()) {
        // At the very top of the range the new mode shares the last order rather than wrap.
        const qint64 top = highest->front()->sortOrder;
        order = top == std::numeric_limits<qint64>::max() ? top : top + 1;
    }
    auto mode = std::make_shared<TranscriptionMode>(
        name, QStringLiteral("waveform"), TranscriptionProvider::groq, QStringLiteral("whisper-large-v3-turbo"), false,
        AIProvider::claude, QStringLiteral("claude-haiku-4-5"), QString(), QStringLiteral("auto"), order);
    markEdited(*mode);
    context.insert(mode);
    (void)context.save();
    return mode;
}

void ModesView::createMode()
{
    if (!m_context)
        return;
    auto mode = insertNewMode(*m_context, tr("Nouveau mode"));
    // The save's notice has refreshed the list unless the save failed.
    if (std::find(m_modes.begin(), m_modes.end(), mode) == m_modes.end())
        reload();
    // The id is new, so select does not return early. If the mode could not be listed even after
    // the reload, no editor exists, hence the check below.
    select(mode->id);
    // The new mode is named first: typing replaces "Nouveau mode".
    if (m_editor)
        OpeningFocus::give(m_editor->nameField());
}

void ModesView::confirmDelete()
{
    // m_confirmation turns null by itself once the box is destroyed, so this blocks a second
    // question only while the first one exists.
    if (m_confirmation)
        return;
    // The answer may come after the page is gone; the weak pointer turns it into a no-op.
    QPointer<ModesView> self(this);
    QMessageBox* box = DestructiveConfirmation::open(
        this, tr("Supprimer ce mode ?"), tr("La suppression se propage à tes autres appareils (tombstone de synchro)."),
        tr("Supprimer"), [self] {
            if (self)
                self->deleteMode();
        });
    box->setObjectName(QStringLiteral("deleteModeConfirmation"));
    DestructiveConfirmation::confirmButton(box)->setObjectName(QStringLiteral("confirmDelete"));
    DestructiveConfirmation::cancelButton(box)->setObjectName(QStringLiteral("cancelDelete"));
    m_confirmation = box;
}

// Looks the mode up again by the selected id, so one that left m_modes while the question was open
// leaves nothing to do. The local shared pointer keeps the object alive when the save's notice
// makes reload replace m_modes.
void ModesView::deleteMode()
{
    std::shared_ptr<TranscriptionMode> mode;
    for (const auto& m : m_modes)
        if (m_selectedID && m->id == *m_selectedID && !mode)
            mode = m;
    if (!mode || !m_context)
        return;
    // The tombstone needs the mode's id and stamp, and is recorded in the context before the
    // record is removed.
    DataBackup::recordDeletion(mode->id, DataBackup::TombstoneKind::mode, deletionStamp(*mode), *m_context);
    m_triggers.removeMode(mode->id);
    // Its combination stays stored, but the key goes back to the other programs for this run.
    if (m_shortcuts)
        m_shortcuts->releaseModeShortcut(mode->id);
    m_context->remove(mode);
    (void)m_context->save();
    select(std::nullopt);
}

} // namespace tirn
