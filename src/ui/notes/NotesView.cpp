/*
 * Keeps three things in step: the notes read from the store, the rows of the list, and the editor
 * of the selected note. A change of search, a scroll to the end or a change in the store leads to
 * reload(), which reads at once or, for a search, through a coroutine; both ways end in
 * showFound(), which refills the rows and then checks the editor. Selections go through select(),
 * whoever makes them. A stamp in the open editor takes a shorter way, placeEditedRow(), which
 * moves one row without a read. Code that changes rows or the current row blocks the list's
 * signals, so that only the user's own choice comes back as a selection.
 */
#include "ui/notes/NotesView.h"

#include "backup/DataBackup.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "model/EditStamp.h"
#include "model/Note.h"
#include "model/SyncEditable.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/OffThreadFetch.h"
#include "ui/common/AccessibleAnnouncer.h"
#include "ui/common/OpeningFocus.h"
#include "ui/common/SymbolIcons.h"
#include "ui/notes/NoteEditor.h"
#include "ui/shell/AppEnvironment.h"
#include "ui/shell/MainNavigation.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tirn {

namespace {

// New rows and rows updated in place both take their text from here, so showInRow can tell an
// unchanged row by comparing strings.
QString noteRowText(const Note& note)
{
    const QDateTime edited = EditStamp::shown(note.updatedAt, Clock::now());
    // The day is taken after the change to local time: 23:30 UTC reads as the next day where the
    // clock is two hours ahead.
    const QString date = QLocale().toString(edited.toLocalTime().date(), QLocale::ShortFormat);
    return note.displayTitle() + QLatin1Char('\n') + date;
}

QIcon favouriteStar()
{
    return QIcon(SymbolIcons::glyph(QStringLiteral("star.fill"), QColor(0xF5, 0xC2, 0x11), 24));
}

// Brings a row up to date with its note: its title, its date and its star.
void showInRow(QListWidgetItem& item, const Note& note)
{
    const QString text = noteRowText(note);
    if (item.text() != text)
        item.setText(text);
    // A null icon stands for "no star", so equality here means a mismatch: a favourite without its
    // star, or a star on a note that is no longer one.
    if (note.isFavorite == item.icon().isNull())
        item.setIcon(note.isFavorite ? favouriteStar() : QIcon());
}

// Favourites first whatever their age, then the most recent change first.
bool listedBefore(const Note& a, const Note& b)
{
    // This must give the same order as sortBy in reload(), or a row placed after an edit would
    // jump at the next read.
    if (a.isFavorite != b.isFavorite)
        return a.isFavorite;
    // Equal dates give false both ways, so placeEditedRow puts a note after the others that share
    // its date.
    return a.updatedAt > b.updatedAt;
}

} // namespace

NotesView::NotesView(const AppEnvironment& environment, QWidget* parent)
    : NotesView(environment.modelContext, parent, environment.noteRuns, environment.noteAI)
{
}

NotesView::NotesView(ModelContext* context, QWidget* parent, NoteRuns* runs, NoteAIRequests* ai)
    : QWidget(parent), m_context(context), m_runs(runs), m_ai(ai)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter);

    auto* sidebar = new QWidget(splitter);
    sidebar->setMinimumWidth(260);
    sidebar->setMaximumWidth(380);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 10, 10, 10);
    header->setSpacing(8);
    auto* magnifier = new QLabel(sidebar);
    magnifier->setPixmap(SymbolIcons::glyph(QStringLiteral("magnifyingglass"),
                                            palette().color(QPalette::PlaceholderText), 16, devicePixelRatioF()));
    header->addWidget(magnifier);
    m_search = new QLineEdit(sidebar);
    m_search->setObjectName(QStringLiteral("notesSearchField"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(tr("Rechercher dans les notes"));
    m_search->setAccessibleName(m_search->placeholderText());
    header->addWidget(m_search, 1);
    m_new = new QToolButton(sidebar);
    m_new->setObjectName(QStringLiteral("newNoteButton"));
    m_new->setIcon(SymbolIcons::icon(QStringLiteral("square.and.pencil")));
    m_new->setToolTip(tr("Nouvelle note"));
    header->addWidget(m_new);
    side->addLayout(header);
    auto* divider = new QFrame(sidebar);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    side->addWidget(divider);

    m_listStack = new QStackedWidget(sidebar);
    m_list = new QListWidget(m_listStack);
    m_list->setObjectName(QStringLiteral("notesList"));
    m_list->setAccessibleName(tr("Notes"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The view measures one row and uses its height for the rest, which relies on rows having the
    // same shape: a title line and a date line.
    m_list->setUniformItemSizes(true);
    m_list->setIconSize(QSize(12, 12));
    m_empty = new QLabel(m_listStack);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_listStack->addWidget(m_list);
    m_listStack->addWidget(m_empty);
    side->addWidget(m_listStack, 1);

    m_detail = new QStackedWidget(splitter);
    m_placeholder = new QWidget(m_detail);
    m_placeholder->setObjectName(QStringLiteral("notePlaceholder"));
    auto* placeholder = new QVBoxLayout(m_placeholder);
    placeholder->setSpacing(8);
    placeholder->addStretch(1);
    auto* placeholderSymbol = new QLabel(m_placeholder);
    placeholderSymbol->setProperty("symbol", QStringLiteral("note.text"));
    placeholderSymbol->setPixmap(SymbolIcons::icon(QStringLiteral("note.text")).pixmap(30, 30));
    placeholderSymbol->setAlignment(Qt::AlignCenter);
    placeholder->addWidget(placeholderSymbol);
    auto* placeholderText = new QLabel(tr("Sélectionne une note, ou crée-en une nouvelle."), m_placeholder);
    placeholderText->setAlignment(Qt::AlignCenter);
    placeholderText->setWordWrap(true);
    placeholderText->setForegroundRole(QPalette::PlaceholderText);
    placeholder->addWidget(placeholderText);
    placeholder->addStretch(1);
    m_detail->addWidget(m_placeholder);
    splitter->addWidget(sidebar);
    splitter->addWidget(m_detail);
    // Only the detail side stretches, so a wider window gives its extra width to the editor.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({300, 700});

    m_announcer = new AccessibleAnnouncer(this);

    // A new search starts from the first page: a limit that scrolling had raised to 300 goes back
    // to 100.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        m_limit = pageSize;
        reload();
    });
    connect(m_new, &QToolButton::clicked, this, [this] { createNote(); });
    // The note follows what the user selects, not the list's current row: a list that takes the
    // keyboard without a current row (after the open note was deleted) makes its first row
    // current, which must not open that note in place of the placeholder.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> chosen = m_list->selectedItems();
        if (chosen.isEmpty())
            select(std::nullopt);
        else
            select(QUuid::fromString(chosen.front()->data(Qt::UserRole).toString()));
    });
    // The whole list is read again with a higher limit, 100 then 200, rather than a second page
    // added to the first; the order stays right even if notes changed in between.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_hasMore && value == m_list->verticalScrollBar()->maximum()) {
            m_limit += pageSize;
            reload();
        }
    });
    // The page can be built without a context; it then stays empty, and creating or deleting does
    // nothing.
    if (m_context) {
        connect(&m_context->container(), &ModelContainer::didChange, this, [this](const QStringList& types) {
            if (types.contains(Note::recordType().name()))
                reload();
        });
    }
    connect(&MainNavigation::shared(), &MainNavigation::pendingNoteIDChanged, this, [this] { applyPendingNote(); });
    reload();
    // The signal only tells of later changes, so a request left before the page existed is picked
    // up here.
    applyPendingNote();
}

NotesView::~NotesView()
{
    // A search can outlive the page. Its coroutine finds the QPointer null and stops; cancelling
    // also tells the worker that nobody waits for the answer.
    m_searching.cancel();
}

void NotesView::setSearchText(const QString& text)
{
    // The text goes through textChanged like typed text, so setting the text already there reads
    // nothing.
    m_search->setText(text);
}

void NotesView::reload()
{
    if (!m_context)
        return;
    FetchDescriptor<Note> wanted;
    // Spaces at the ends don't count: " devis " searches for "devis", and spaces alone give the
    // plain list.
    const QString needle = m_search->text().trimmed();
    if (!needle.isEmpty())
        wanted.where = {ColumnMatch::containsInAny({QStringLiteral("title"), QStringLiteral("content")}, needle)};
    // Favourites first whatever their age, then the most recent change first.
    wanted.sortBy = {SortDescriptor<Note>::by(&Note::isFavorite, SortOrder::reverse),
                     SortDescriptor<Note>::by(&Note::updatedAt, SortOrder::reverse)};
    // One more than shown tells whether scrolling on has anything to bring.
    wanted.fetchLimit = m_limit + 1;
    // A search still running answers a list no longer asked for.
    m_searching.cancel();
    // The old token stays cancelled, so the next search needs one of its own.
    m_searching = CancellationToken();
    // The number goes up for direct reads too. If search 4 is running when the field is cleared,
    // the plain list becomes 5, and the late answer of 4 can't replace it.
    const quint64 generation = ++m_readGeneration;
    m_searchPending = !needle.isEmpty();
    if (needle.isEmpty()) {
        // The newest notes, in the order an index keeps: a page read at once.
        showFound(m_context->fetch<Note>(wanted));
        return;
    }
    startDetached(search(QPointer<NotesView>(this), m_context, std::move(wanted), generation, m_searching));
}

// Static, with its parameters taken by value, because the page may be destroyed while the search
// waits: the coroutine keeps its own copies and reaches the page only through the QPointer.
QCoro::Task<> NotesView::search(QPointer<NotesView> self, ModelContext* context, FetchDescriptor<Note> wanted,
                                quint64 generation, CancellationToken cancelled)
{
    QCoro::Task<Expected<std::vector<std::shared_ptr<Note>>, StoreError>> fetching =
        OffThreadFetch::fetch(*context, std::move(wanted), cancelled);
    Expected<std::vector<std::shared_ptr<Note>>, StoreError> found = co_await fetching;
    // The page is tested first, since the generation is read through it. A dropped answer leaves
    // m_searchPending alone, because the newer reload() has already set it for its own read.
    if (!self || cancelled.isCancelled() || self->m_readGeneration != generation)
        co_return;
    self->m_searchPending = false;
    self->showFound(std::move(found));
}

// After a failed read the previous notes and rows stay as they were.
void NotesView::showFound(Expected<std::vector<std::shared_ptr<Note>>, StoreError> found)
{
    if (!found)
        return;
    // With a limit of 100 the store is asked for 101. If 101 come back there is more to show and
    // the extra one is removed; with 100 or fewer, all are shown and scrolling asks for nothing.
    m_hasMore = qsizetype(found->size()) > m_limit;
    if (m_hasMore)
        found->pop_back();
    m_notes = std::move(*found);
    fillList();
    // The open note may be gone from the store, and its editor must then close. A note that the
    // search merely leaves out is still found by its id and stays open.
    showSelected();
}

void NotesView::fillList()
{
    // Clearing the rows or setting the current one would otherwise signal a selection change, and
    // select() would close or change the open note.
    const QSignalBlocker block(m_list);
    if (listsTheSameNotes()) {
        // The same notes in the same order (a save while typing, say): the rows change in
        // place, and nothing under the pointer is built again.
        QListWidgetItem* current = nullptr;
        for (int row = 0; row < m_list->count(); ++row) {
            QListWidgetItem* item = m_list->item(row);
            const Note& note = *m_notes[size_t(row)];
            showInRow(*item, note);
            if (m_selectedID && note.id == *m_selectedID)
                current = item;
        }
        // When the selected note isn't listed, `current` is null and no row stays highlighted.
        if (m_list->currentItem() != current)
            m_list->setCurrentItem(current);
        showListOrEmpty();
        return;
    }
    // Rebuilding the rows can move the view, so the position is read before and set again after.
    const int scroll = m_list->verticalScrollBar()->value();
    m_list->clear();
    const QIcon star = favouriteStar();
    for (const auto& note : m_notes) {
        auto* item = new QListWidgetItem(noteRowText(*note), m_list);
        // The id is kept without braces. listsTheSameNotes() and select() compare strings, so they
        // must write it the same way.
        item->setData(Qt::UserRole, note->id.toString(QUuid::WithoutBraces));
        if (note->isFavorite)
            item->setIcon(star);
        if (m_selectedID && note->id == *m_selectedID)
            m_list->setCurrentItem(item);
    }
    m_list->verticalScrollBar()->setValue(scroll);
    showListOrEmpty();
}

// Order counts: the same notes in another order give false, and the rows are built again. A true
// answer also means equal counts, which lets fillList() index m_notes by row.
bool NotesView::listsTheSameNotes() const
{
    if (m_list->count() != int(m_notes.size()))
        return false;
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->data(Qt::UserRole).toString() != m_notes[size_t(row)]->id.toString(QUuid::WithoutBraces))
            return false;
    return true;
}

void NotesView::showListOrEmpty()
{
    // The choice looks at the search as typed: a search of spaces lists everything, and
    // then an empty store reads "no result".
    m_empty->setText(m_search->text().isEmpty() ? tr("Aucune note pour l'instant.") : tr("Aucun résultat"));
    m_listStack->setCurrentWidget(m_notes.empty() ? static_cast<QWidget*>(m_empty) : m_list);
}

// A listed note is returned as the object already in m_notes; the store is asked only for one
// outside the page or the search. Null means that the note is missing or the read failed.
std::shared_ptr<Note> NotesView::fetchNote(const QUuid& id) const
{
    for (const auto& note : m_notes)
        if (note->id == id)
            return note;
    if (!m_context)
        return nullptr;
    FetchDescriptor<Note> byID;
    byID.where = {ColumnMatch::equal(QStringLiteral("id"), id)};
    byID.fetchLimit = 1;
    auto found = m_context->fetch<Note>(byID);
    if (!found || found->empty())
        return nullptr;
    return found->front();
}

void NotesView::select(const std::optional<QUuid>& id)
{
    // Choosing the open note again changes nothing, so its editor isn't touched.
    if (m_selectedID == id)
        return;
    m_selectedID = id;
    {
        // Without the block, clearing the row below would come back here as "nothing selected" and
        // undo the id just set.
        const QSignalBlocker block(m_list);
        // The old row is cleared first because the new note may have no row, under a search for
        // instance.
        m_list->setCurrentRow(-1);
        const QString key = id ? id->toString(QUuid::WithoutBraces) : QString();
        for (int i = 0; id && i < m_list->count(); ++i)
            if (m_list->item(i)->data(Qt::UserRole).toString() == key)
                m_list->setCurrentRow(i);
    }
    showSelected();
}

// Called after a selection and after each successful read, so it must leave an editor alone when
// its note is still the right one. Notes are compared as objects, not by id: another object with
// the same id gets a new editor.
void NotesView::showSelected()
{
    const auto note = m_selectedID ? fetchNote(*m_selectedID) : nullptr;
    if (m_editor && (!note || m_editor->note() != note)) {
        // A new editor for every note: its selection and its menus start over. The leaving
        // editor saves what was typed in it; the page no longer counts it as its editor then.
        NoteEditor* leaving = std::exchange(m_editor, nullptr);
        m_detail->removeWidget(leaving);
        leaving->stopDictation();
        // Deletion waits for the event loop, as this can run inside a call from that very editor:
        // its delete callback leads through deleteNote() and select() to here.
        leaving->deleteLater();
    }
    if (!note) {
        m_detail->setCurrentWidget(m_placeholder);
        return;
    }
    if (m_editor) {
        m_editor->refresh();
        return;
    }
    // The callback holds the note weakly, so it doesn't keep the note alive by itself, and does
    // nothing once the note is gone.
    std::weak_ptr<Note> weak = note;
    // The context can't be null here: without one no note is ever found, and the function has
    // already returned.
    m_editor = new NoteEditor(
        note, *m_context,
        [this, weak] {
            if (auto n = weak.lock())
                deleteNote(n);
        },
        m_runs, m_detail, m_ai);
    connect(m_editor, &NoteEditor::stamped, this, [this] { placeEditedRow(); });
    m_detail->addWidget(m_editor);
    m_detail->setCurrentWidget(m_editor);
}

void NotesView::placeEditedRow()
{
    // The edited note's row follows each stamp at once, without reading the store: its
    // title, its date and its place.
    const std::shared_ptr<Note> note = m_editor ? m_editor->note() : nullptr;
    const auto at = std::find(m_notes.begin(), m_notes.end(), note);
    // The edited note may have no row, being beyond the page or outside the search.
    if (!note || at == m_notes.end())
        return;
    const int from = int(at - m_notes.begin());
    // The note is taken out before its place is sought, so `to` counts positions in the list
    // without it, just as insertItem does after takeItem. With plain notes A, B, C, an edit that
    // makes C the newest gives from 2 and to 0; if A is a favourite, to is 1.
    m_notes.erase(at);
    const auto place =
        std::find_if(m_notes.begin(), m_notes.end(), [&](const auto& other) { return listedBefore(*note, *other); });
    const int to = int(place - m_notes.begin());
    m_notes.insert(place, note);
    const QSignalBlocker block(m_list);
    // Rows and m_notes run in parallel, so the note's old index is also its row.
    QListWidgetItem* item = m_list->item(from);
    if (!item)
        return;
    if (from != to) {
        // takeItem hands the item over and insertItem gives it back to the list. The current row
        // is lost on the way and is set again, the edited note being the selected one.
        m_list->takeItem(from);
        m_list->insertItem(to, item);
        m_list->setCurrentItem(item);
    }
    showInRow(*item, *note);
}

void NotesView::createNote()
{
    if (!m_context)
        return;
    auto note = std::make_shared<Note>(QString(), QString(), false);
    markEdited(*note);
    m_context->insert(note);
    (void)m_context->save();
    // An empty note doesn't match a search in progress and so may get no row; it is then opened
    // through the read by id in fetchNote().
    openToName(note->id);
}

void NotesView::deleteNote(const std::shared_ptr<Note>& note)
{
    if (!m_context || !note)
        return;
    // The tombstone is recorded in the same context before the note is removed, so the single save
    // below covers both.
    DataBackup::recordDeletion(note->id, DataBackup::TombstoneKind::note, deletionStamp(*note), *m_context);
    m_context->remove(note);
    (void)m_context->save();
    // Clearing the id removes the editor if it is still there, and later reads no longer look for
    // the deleted note.
    select(std::nullopt);
}

void NotesView::applyPendingNote()
{
    auto& nav = MainNavigation::shared();
    const auto pending = nav.pendingNoteID();
    if (!pending)
        return;
    // The request is cleared before the note opens, so that it is served once; `pending` is a copy
    // and keeps the id.
    nav.setPendingNoteID(std::nullopt);
    // A note the application's command made: its title is typed next.
    openToName(*pending);
}

void NotesView::openToName(const QUuid& id)
{
    select(id);
    // There is no editor when the note can't be found; then nothing takes the keyboard and nothing
    // is announced.
    if (!m_editor)
        return;
    // Said once the title has the keyboard, after the reader was told where it is.
    QPointer<AccessibleAnnouncer> announcer = m_announcer;
    // The callback can run later, when the page may be gone, so it holds the announcer through a
    // QPointer.
    OpeningFocus::give(m_editor->titleField(), [announcer] {
        if (announcer)
            announcer->announce(tr("Nouvelle note créée"));
    });
}

} // namespace tirn
