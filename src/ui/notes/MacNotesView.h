#pragma once

#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QListWidget;
class QPlainTextEdit;

namespace tirn {

class ModelContext;
struct AppEnvironment;

// The notes page: the notes, most recently edited first, and the text of the open one. It
// opens the note that a command left in MacNavigation::pendingNoteID and clears the request.
class MacNotesView : public QWidget {
    Q_OBJECT
public:
    explicit MacNotesView(const AppEnvironment& environment, QWidget* parent = nullptr);

    std::optional<QUuid> openedNoteID() const { return m_opened; }
    QListWidget* list() const { return m_list; }

private:
    void reload();
    void consumePendingNote();
    void open(const std::optional<QUuid>& id);

    ModelContext* m_context = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_noteTitle = nullptr;
    QPlainTextEdit* m_content = nullptr;
    std::optional<QUuid> m_opened;
};

} // namespace tirn
