#pragma once

#include "base/CancellationToken.h"
#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/store/FetchDescriptor.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QToolButton;

namespace tirn {

class AccessibleAnnouncer;
class NoteEditor;
class ModelContext;
class Note;
class NoteAIRequests;
class NoteRuns;
struct AppEnvironment;

// The notes page: a search field, the notes (favourites first, then the most recently
// changed) and the editor of the selected one. It opens the note that a command left in
// MainNavigation::pendingNoteID and clears the request. The store filters, orders and limits
// the list, so the page stays quick whatever the number of notes; a search runs on a worker
// (the key typed next replaces it), so that it never holds the window.
class NotesView : public QWidget {
    Q_OBJECT
public:
    explicit NotesView(const AppEnvironment& environment, QWidget* parent = nullptr);
    // Without `runs` the editor offers no dictation; without `ai`, no rewrite and no assistant.
    NotesView(ModelContext* context, QWidget* parent = nullptr, NoteRuns* runs = nullptr, NoteAIRequests* ai = nullptr);
    ~NotesView() override;

    // How many rows the list asks the store for at first; scrolling to its end asks for more.
    static constexpr int pageSize = 100;

    // The new-note button: an empty note, stamped, saved and opened with the keyboard in its
    // title; the search stays.
    void createNote();
    // Tombstone, deletion and one save; then nothing is selected.
    void deleteNote(const std::shared_ptr<Note>& note);
    void select(const std::optional<QUuid>& id);
    void setSearchText(const QString& text);

    std::optional<QUuid> openedNoteID() const { return m_selectedID; }
    // The listed notes, in order.
    const std::vector<std::shared_ptr<Note>>& notes() const { return m_notes; }
    QListWidget* list() const { return m_list; }
    QLineEdit* searchField() const { return m_search; }
    // The text shown instead of an empty list.
    QLabel* emptyLabel() const { return m_empty; }
    // The editor on screen; null while the placeholder shows.
    NoteEditor* editor() const { return m_editor; }
    // Whether the list waits for the answer of the search typed last.
    bool isSearching() const { return m_searchPending; }

private:
    void reload();
    static QCoro::Task<> search(QPointer<NotesView> self, ModelContext* context, FetchDescriptor<Note> wanted,
                                quint64 generation, CancellationToken cancelled);
    void showFound(Expected<std::vector<std::shared_ptr<Note>>, StoreError> found);
    void fillList();
    // Whether the list shows the notes of m_notes, in their order.
    bool listsTheSameNotes() const;
    void showListOrEmpty();
    void showSelected();
    void placeEditedRow();
    void applyPendingNote();
    // Opens a new note with the keyboard in its title, now or when the page comes on screen,
    // and tells screen readers that the note was made.
    void openToName(const QUuid& id);
    std::shared_ptr<Note> fetchNote(const QUuid& id) const;

    ModelContext* m_context = nullptr;
    NoteRuns* m_runs = nullptr;
    NoteAIRequests* m_ai = nullptr;
    std::vector<std::shared_ptr<Note>> m_notes;
    std::optional<QUuid> m_selectedID;
    int m_limit = pageSize;
    bool m_hasMore = false;
    quint64 m_readGeneration = 0; // of the list asked for: a search answer for an earlier one is dropped
    CancellationToken m_searching;
    bool m_searchPending = false;
    QLineEdit* m_search = nullptr;
    QToolButton* m_new = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QStackedWidget* m_detail = nullptr;
    QWidget* m_placeholder = nullptr;
    NoteEditor* m_editor = nullptr;
    AccessibleAnnouncer* m_announcer = nullptr;
};

} // namespace tirn
