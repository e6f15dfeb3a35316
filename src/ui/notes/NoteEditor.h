#pragma once

#include "ui/common/MarkdownTextView.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tirn {

class ModelContext;
class Note;
class NoteAssistantPanel;
class NoteAIRequests;
class NoteDictationControls;
class NoteRuns;
class NoteTransformButton;

// The editor of one note: its title, its favourite star, dictation into the note (with
// `runs`), its Markdown text and the format menu, and the message a dictation left. Every
// change made here, each keystroke included, is stamped with the time and this device and
// saved at once; the saves are written off the main thread (`ModelContext::saveTyped`), so that a
// key in a long note does not wait for the whole note to be written. A change that reaches the note
// from elsewhere (sync, import, a dictation's end) is shown, never stamped again.
class NoteEditor : public QWidget {
    Q_OBJECT
public:
    NoteEditor(std::shared_ptr<Note> note, ModelContext& context, std::function<void()> onDelete,
               NoteRuns* runs = nullptr, QWidget* parent = nullptr, NoteAIRequests* ai = nullptr);
    ~NoteEditor() override;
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

    // Has the language model rewrite the valid selection following the instruction; the reply
    // reaches the note even if this editor has closed by then.
    void transformSelection(const QString& instruction);
    // Puts back the content from before the last AI change, keeping what it replaces in
    // `contentAfterTransform`; asks first when the note was edited after that change.
    void undoTransform();
    // The note as one text: the title, a blank line and the content (the content alone
    // without a title).
    static QString shareText(const QString& title, const QString& content);
    void copyToClipboard();
    void openAssistant();

    void toggleFavorite();
    // The edit stamp every change made here ends with: now, this device, then a save.
    void touch();
    // Whether a change made here is still on its way to the file.
    bool hasUnsavedTyping() const;

Q_SIGNALS:
    // The note was stamped, and its save is under way.
    void stamped();

public:
    QLineEdit* titleField() const { return m_title; }
    MarkdownTextView* textView() const { return m_text; }
    QToolButton* formatButton() const { return m_format; }
    QToolButton* favoriteButton() const { return m_favorite; }
    // Null without `ai`.
    NoteTransformButton* transformButton() const { return m_transform; }
    QToolButton* assistantButton() const { return m_assistantButton; }
    QToolButton* undoButton() const { return m_undo; }
    QToolButton* shareButton() const { return m_share; }
    QMenu* shareMenu() const { return m_shareMenu; }
    // The assistant window while it is open.
    NoteAssistantPanel* assistant() const;
    // Null without `runs`.
    NoteDictationControls* dictationControls() const { return m_dictation; }
    QLabel* messageLabel() const { return m_message; }
    QPushButton* microphoneSettingsButton() const { return m_microphoneSettings; }
    // The delete confirmation while it is open.
    QMessageBox* confirmation() const { return m_confirmation; }
    // The undo confirmation while it is open.
    QMessageBox* undoConfirmation() const { return m_undoConfirmation; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The title keeps room for a few words beside the buttons, or takes a line of its own.
    static constexpr int titleCharactersBeside = 20;
    void placeTitle();
    void confirmDelete();
    void updateFavoriteLook();
    void updateSelectionControls();
    void updateMessage();
    void restoreBeforeTransform();
    void saveAs();
    void typed(const QString& text);

    std::shared_ptr<Note> m_note;
    ModelContext& m_context;
    std::function<void()> m_onDelete;
    NoteRuns* m_runs = nullptr;
    NoteAIRequests* m_ai = nullptr;
    std::optional<TextRange> m_selection;
    QBoxLayout* m_header = nullptr;
    QHBoxLayout* m_toolbar = nullptr;
    QLineEdit* m_title = nullptr;
    QToolButton* m_favorite = nullptr;
    QToolButton* m_format = nullptr;
    QToolButton* m_delete = nullptr;
    MarkdownTextView* m_text = nullptr;
    NoteDictationControls* m_dictation = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_microphoneSettings = nullptr;
    QPointer<QMessageBox> m_confirmation;
    NoteTransformButton* m_transform = nullptr;
    QToolButton* m_assistantButton = nullptr;
    QToolButton* m_undo = nullptr;
    QToolButton* m_share = nullptr;
    QMenu* m_shareMenu = nullptr;
    QPointer<QMessageBox> m_undoConfirmation;
    QPointer<NoteAssistantPanel> m_assistant;
};

} // namespace tirn
