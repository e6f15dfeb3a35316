#pragma once

#include "ui/common/MacMarkdownTextView.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tirn {

class ModelContext;
class Note;
class NoteDictationControls;
class NoteRuns;

// The editor of one note: its title, its favourite star, dictation into the note (with
// `runs`), its Markdown text and the format menu, and the message a dictation left. Every
// change made here is stamped with the time and this device and saved at once; a change that
// reaches the note from elsewhere (sync, import, a dictation's end) is shown, never stamped again.
class MacNoteEditor : public QWidget {
    Q_OBJECT
public:
    MacNoteEditor(std::shared_ptr<Note> note, ModelContext& context, std::function<void()> onDelete,
                  NoteRuns* runs = nullptr, QWidget* parent = nullptr);
    ~MacNoteEditor() override;
    // The editor is closing: a recording started here is stopped and goes on into the note
    // without its editor (the destructor does this too).
    void stopDictation();

    const std::shared_ptr<Note>& note() const { return m_note; }

    // Shows the note's stored values again after a save elsewhere, without stamping.
    void refresh();

    // The user's selection while it is a non-empty range inside the current content.
    std::optional<TextRange> validSelection() const;
    // Puts prefix and suffix around the valid selection, or takes them away when the selection
    // already starts and ends with them; then clears the selection and stamps.
    void wrapSelection(const QString& prefix, const QString& suffix);
    // The text that `wrapSelection` leaves in place of `selected`.
    static QString toggledMarkers(const QString& selected, const QString& prefix, const QString& suffix);

    void toggleFavorite();
    // The edit stamp every change made here ends with: now, this device, then a save.
    void touch();

    QLineEdit* titleField() const { return m_title; }
    MacMarkdownTextView* textView() const { return m_text; }
    QToolButton* formatButton() const { return m_format; }
    QToolButton* favoriteButton() const { return m_favorite; }
    // Null without `runs`.
    NoteDictationControls* dictationControls() const { return m_dictation; }
    QLabel* messageLabel() const { return m_message; }
    QPushButton* microphoneSettingsButton() const { return m_microphoneSettings; }
    // The delete confirmation while it is open.
    QMessageBox* confirmation() const { return m_confirmation; }

private:
    void confirmDelete();
    void updateFavoriteLook();
    void updateSelectionControls();
    void updateMessage();

    std::shared_ptr<Note> m_note;
    ModelContext& m_context;
    std::function<void()> m_onDelete;
    NoteRuns* m_runs = nullptr;
    std::optional<TextRange> m_selection;
    QLineEdit* m_title = nullptr;
    QToolButton* m_favorite = nullptr;
    QToolButton* m_format = nullptr;
    QToolButton* m_delete = nullptr;
    MacMarkdownTextView* m_text = nullptr;
    NoteDictationControls* m_dictation = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_microphoneSettings = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace tirn
