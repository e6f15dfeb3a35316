/*
 * Shows the trashed prompts as rows and carries out restore, purge and empty on them. reload()
 * fetches the trashed presets, rebuilds the rows and picks the page to show. A row's signal leads
 * to restore() or confirmPurge(); a confirmed question leads to purge() or emptyTrash(), which
 * delete, save and publish. None of these touches the rows itself: the container's didChange
 * signal brings control back to reload(), so the list follows the store and not the click.
 */
#include "ui/prompts/TrashedPromptsSheet.h"

#include "base/Localization.h"
#include "core/SharedDefaults.h"
#include "model/PromptPreset.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/common/Divider.h"
#include "ui/common/LayoutClearing.h"
#include "ui/common/SymbolIcons.h"
#include "ui/prompts/TrashedPromptRow.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tirn {

namespace {

// What an empty trash shows: a faded symbol, a title and a line that says what comes here.
QWidget* emptyTrashView(QWidget* parent)
{
    auto* view = new QWidget(parent);
    auto* layout = new QVBoxLayout(view);
    layout->setSpacing(6);
    layout->addStretch(1);
    auto* symbol = new QLabel(view);
    symbol->setAlignment(Qt::AlignCenter);
    // The pixmap is sized in device pixels and then told its ratio, so the painter below still
    // works in 36 by 36 logical units. At a ratio of 2 it holds 72 by 72 pixels and stays sharp.
    QPixmap faded(QSize(36, 36) * view->devicePixelRatioF());
    faded.setDevicePixelRatio(view->devicePixelRatioF());
    // A new QPixmap starts with undefined content, so it is cleared before the symbol is painted.
    faded.fill(Qt::transparent);
    {
        // The painter lives in its own block: it must have finished with the pixmap before the
        // label takes it.
        QPainter painter(&faded);
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolIcons::paint(painter, QStringLiteral("trash"), QRectF(0, 0, 36, 36),
                           view->palette().color(QPalette::PlaceholderText));
    }
    symbol->setPixmap(faded);
    layout->addWidget(symbol);
    auto* title = new QLabel(QObject::tr("Corbeille vide"), view);
    title->setObjectName(QStringLiteral("trashEmptyTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont bold = title->font();
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    layout->addWidget(title);
    auto* description = new QLabel(QObject::tr("Les prompts supprimés apparaissent ici pendant 30 jours."), view);
    description->setObjectName(QStringLiteral("trashEmptyDescription"));
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    description->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(description);
    layout->addStretch(1);
    return view;
}

} // namespace

TrashedPromptsSheet::TrashedPromptsSheet(ModelContext& context, QWidget* parent) : QDialog(parent), m_context(context)
{
    setObjectName(QStringLiteral("trashedPromptsSheet"));
    setWindowTitle(tr("Corbeille"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(440, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    auto* title = new QLabel(tr("Corbeille"), this);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    m_empty = new QPushButton(SymbolIcons::icon(QStringLiteral("trash.slash")), tr("Vider la corbeille"), this);
    m_empty->setObjectName(QStringLiteral("emptyTrashButton"));
    // Push buttons in a QDialog are auto-default, so Enter would press this one while it has the
    // focus. Turning that off leaves Enter to the close button, which is made the default below.
    m_empty->setAutoDefault(false);
    QPalette destructive = m_empty->palette();
    destructive.setColor(QPalette::ButtonText, QColor(0xd7, 0x26, 0x2e));
    m_empty->setPalette(destructive);
    header->addWidget(m_empty);
    layout->addLayout(header);
    layout->addWidget(horizontalDivider(this));

    m_stack = new QStackedWidget(this);
    m_placeholder = emptyTrashView(m_stack);
    // The order of the two pages matters: reload() selects them by index, 0 for this placeholder
    // and 1 for the scrolled list.
    m_stack->addWidget(m_placeholder);
    auto* scroll = new QScrollArea(m_stack);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* rowsHolder = new QWidget(scroll);
    auto* rowsColumn = new QVBoxLayout(rowsHolder);
    rowsColumn->setContentsMargins(0, 4, 0, 4);
    rowsColumn->setSpacing(0);
    // The rows get a layout of their own inside rowsColumn. The stretch that pushes them to the
    // top stays outside it, so clearing m_rows leaves the stretch alone and the first-row test in
    // reload() counts only rows and dividers.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    rowsColumn->addLayout(m_rows);
    rowsColumn->addStretch(1);
    scroll->setWidget(rowsHolder);
    m_stack->addWidget(scroll);
    layout->addWidget(m_stack, 1);
    layout->addWidget(horizontalDivider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 10, 12, 10);
    auto* note = new QLabel(tr("Les prompts supprimés sont conservés 30 jours, puis supprimés définitivement."), this);
    note->setObjectName(QStringLiteral("trashFooterNote"));
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = note->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    note->setFont(caption);
    footer->addWidget(note, 1);
    m_close = new QPushButton(tr("Fermer"), this);
    m_close->setObjectName(QStringLiteral("trashCloseButton"));
    m_close->setDefault(true);
    footer->addWidget(m_close);
    layout->addLayout(footer);

    connect(m_empty, &QPushButton::clicked, this, [this] { confirmEmpty(); });
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    // Changes to other record types are ignored. With the sheet as context object, the connection
    // ends when the sheet is destroyed.
    connect(&m_context.container(), &ModelContainer::didChange, this, [this](const QStringList& types) {
        if (types.contains(PromptPreset::recordType().name()))
            reload();
    });
    // Comes last because reload() uses m_rows, m_empty and m_stack, which must exist by now.
    reload();
}

QString TrashedPromptsSheet::purgeCountdownText(const PromptPreset& preset)
{
    // Zero and one have fixed sentences; other values go through the format, so 12 gives
    // "Suppression définitive dans 12 j". The number is passed as text and takes the place of
    // %lld.
    const int days = preset.daysUntilPurge();
    if (days == 0)
        return L("Suppression définitive aujourd'hui");
    if (days == 1)
        return L("Suppression définitive dans 1 j");
    return Localization::format(QStringLiteral("Suppression définitive dans %lld j"), {QString::number(qint64(days))});
}

void TrashedPromptsSheet::reload()
{
    FetchDescriptor<PromptPreset> wanted;
    wanted.where = {ColumnMatch::equal(QStringLiteral("isTrashed"), true)};
    wanted.sortBy = {SortDescriptor<PromptPreset>::by(&PromptPreset::trashedAt, SortOrder::reverse)};
    // A failed fetch leaves the previous list and its rows as they are, so an error does not look
    // like an empty trash.
    auto found = m_context.fetch(wanted);
    if (!found)
        return;
    m_trashed = std::move(*found);
    // A row's button may be the one whose action led here: rows go once control is back.
    clearLayoutLater(m_rows);
    for (const auto& preset : m_trashed) {
        auto* row = new TrashedPromptRow(preset, m_rows->parentWidget());
        // The handlers hold the preset weakly and lock it for the call. That strong reference
        // keeps it alive through restore() or confirmPurge() even if a reload replaces m_trashed
        // meanwhile.
        std::weak_ptr<PromptPreset> weak = preset;
        connect(row, &TrashedPromptRow::restoreRequested, this, [this, weak] {
            if (auto p = weak.lock())
                restore(p);
        });
        connect(row, &TrashedPromptRow::purgeRequested, this, [this, weak] {
            if (auto p = weak.lock())
                confirmPurge(p);
        });
        // A divider goes before each row but the first: from an empty layout, three rows give five
        // items, with dividers at 1 and 3.
        if (m_rows->count() > 0)
            m_rows->addWidget(horizontalDivider(m_rows->parentWidget()));
        m_rows->addWidget(row);
    }
    m_empty->setVisible(!m_trashed.empty());
    m_stack->setCurrentIndex(m_trashed.empty() ? 0 : 1);
}

std::vector<TrashedPromptRow*> TrashedPromptsSheet::rows() const
{
    // The layout also holds dividers; qobject_cast gives null for them, which leaves the rows in
    // display order.
    std::vector<TrashedPromptRow*> out;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto* row = qobject_cast<TrashedPromptRow*>(m_rows->itemAt(i)->widget()))
            out.push_back(row);
    return out;
}

void TrashedPromptsSheet::restore(const std::shared_ptr<PromptPreset>& preset)
{
    preset->restoreFromTrash();
    (void)m_context.save();
    SharedDefaults::publishPromptPresets(m_context);
}

void TrashedPromptsSheet::confirmPurge(const std::shared_ptr<PromptPreset>& preset)
{
    // One question at a time: while a box is open, a second request is dropped and m_presetToPurge
    // keeps the preset the box is about. The QPointer turns null once the box is deleted.
    if (m_confirmation)
        return;
    // Set before the box opens because purge() takes no argument and reads it from here.
    // Cancelling clears it.
    m_presetToPurge = preset;
    m_confirmation = DestructiveConfirmation::open(
        this, tr("Supprimer définitivement ce prompt ?"), tr("Cette action est irréversible."),
        tr("Supprimer définitivement"), [this] { purge(); }, [this] { m_presetToPurge.reset(); });
}

void TrashedPromptsSheet::purge()
{
    // Taking the preset out of the member first makes a repeated call do nothing, and the local
    // reference keeps it alive during the deletion.
    const auto preset = std::exchange(m_presetToPurge, nullptr);
    if (!preset)
        return;
    // When the versions cannot be looked up nothing was deleted, and nothing is published.
    if (!PromptPreset::deleteWithVersions(preset, m_context))
        return;
    saveAndPublish();
}

void TrashedPromptsSheet::confirmEmpty()
{
    if (m_confirmation)
        return;
    // No cancel handler is needed, since nothing is stored for this question. What gets deleted is
    // the list as it stands on confirmation, not when the question was asked.
    m_confirmation = DestructiveConfirmation::open(
        this, tr("Vider la corbeille ?"),
        tr("Les prompts de la corbeille seront supprimés définitivement. Cette action est irréversible."),
        tr("Vider la corbeille"), [this] { emptyTrash(); });
}

void TrashedPromptsSheet::emptyTrash()
{
    // The loop runs over a copy, so a reload that replaces m_trashed cannot pull the list from
    // under it. A preset that fails to delete does not stop the others.
    const auto listed = m_trashed;
    for (const auto& preset : listed)
        (void)PromptPreset::deleteWithVersions(preset, m_context);
    saveAndPublish();
}

void TrashedPromptsSheet::saveAndPublish()
{
    (void)m_context.save();
    SharedDefaults::publishPromptPresets(m_context);
}

} // namespace tirn
