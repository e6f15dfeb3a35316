/*
 * Shows a list of notes beside the read-only text of one of them. A row picked in the list and a
 * request left in MacNavigation both end in open(), which fetches the note by id and brings the
 * list's current row into line. A save that touches notes rebuilds the list through reload().
 * Where code changes the current row, the list's signals are blocked, so that the change does not
 * lead back into open().
 */
#include "ui/notes/MacNotesView.h"

#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/Note.h"
#include "ui/shell/AppEnvironment.h"
#include "ui/shell/MacNavigation.h"
#include "ui/shell/PageTitle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tirn {

MacNotesView::MacNotesView(const AppEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_context(environment.modelContext)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(14);
    layout->addWidget(new PageTitle(QStringLiteral("Notes"), this));

    auto* body = new QHBoxLayout;
    body->setSpacing(14);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("notesList"));
    m_list->setMinimumWidth(200);
    m_list->setMaximumWidth(280);
    body->addWidget(m_list);

    auto* editor = new QVBoxLayout;
    m_noteTitle = new QLabel(this);
    QFont f = m_noteTitle->font();
    f.setWeight(QFont::DemiBold);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    m_noteTitle->setFont(f);
    m_noteTitle->hide(); // until a note is open
    m_content = new QPlainTextEdit(this);
    m_content->setReadOnly(true);
    editor->addWidget(m_noteTitle);
    editor->addWidget(m_content, 1);
    body->addLayout(editor, 1);
    layout->addLayout(body, 1);

    // The item is null when the list loses its current row; the text on display then stays as it
    // is.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            open(QUuid::fromString(item->data(Qt::UserRole).toString()));
    });
    if (m_context) {
        connect(&m_context->container(), &ModelContainer::didSave, this, [this](const QStringList& types) {
            if (types.contains(Note::recordType().name()))
                reload();
        });
    }
    connect(&MacNavigation::shared(), &MacNavigation::pendingNoteIDChanged, this, [this] { consumePendingNote(); });
    // The rows have to exist before a pending request is consumed, because open() looks among them
    // for the one to make current.
    reload();
    consumePendingNote();
}

// Rebuilds every row from the store. When the fetch fails, the function returns before clearing,
// so the previous rows stay.
void MacNotesView::reload()
{
    if (!m_context)
        return;
    FetchDescriptor<Note> all;
    all.sortBy = {SortDescriptor<Note>::by(&Note::updatedAt, SortOrder::reverse)};
    auto notes = m_context->fetch<Note>(all);
    if (!notes)
        return;
    // Clearing the list and setting its current item would both emit currentItemChanged, and the
    // second would open the note again.
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const auto& note : *notes) {
        auto* item = new QListWidgetItem(note->displayTitle(), m_list);
        // The id is stored as text without braces. open() compares against the same form, so the
        // two must change together.
        item->setData(Qt::UserRole, note->id.toString(QUuid::WithoutBraces));
        if (m_opened && note->id == *m_opened)
            m_list->setCurrentItem(item);
    }
}

// The request is cleared whether or not open() found the note, so it is not tried again. If
// clearing raises the change signal, the nested call finds nothing pending and returns.
void MacNotesView::consumePendingNote()
{
    auto& nav = MacNavigation::shared();
    const auto pending = nav.pendingNoteID();
    if (!pending)
        return;
    open(pending);
    nav.setPendingNoteID(std::nullopt);
}

// With no context, no id or no matching note, this returns early and the note shown before stays
// in place.
void MacNotesView::open(const std::optional<QUuid>& id)
{
    if (!m_context || !id)
        return;
    FetchDescriptor<Note> byID;
    byID.where = {ColumnMatch::equal(QStringLiteral("id"), *id)};
    auto found = m_context->fetch<Note>(byID);
    if (!found || found->empty())
        return;
    const auto& note = found->front();
    m_opened = note->id;
    m_noteTitle->setText(note->displayTitle());
    m_noteTitle->show();
    m_content->setPlainText(note->content);
    const QString key = note->id.toString(QUuid::WithoutBraces);
    for (int i = 0; i < m_list->count(); ++i) {
        // After a click the row is already current and nothing is done; after a navigation request
        // the row is moved here.
        if (m_list->item(i)->data(Qt::UserRole).toString() == key && m_list->currentRow() != i) {
            const QSignalBlocker block(m_list);
            m_list->setCurrentRow(i);
        }
    }
}

} // namespace tirn
