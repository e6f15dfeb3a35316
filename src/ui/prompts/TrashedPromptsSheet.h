#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tirn {

class ModelContext;
class PromptPreset;
class TrashedPromptRow;

// The prompt trash: the trashed presets, the most recently trashed first, each with the days
// left before the purge, to restore or to delete for good (with its versions, leaving a
// "prompt" tombstone); and the whole trash to empty. It follows the store: a change saved
// anywhere shows here. It stays open after each action.
class TrashedPromptsSheet : public QDialog {
    Q_OBJECT
public:
    explicit TrashedPromptsSheet(ModelContext& context, QWidget* parent = nullptr);

    static QString purgeCountdownText(const PromptPreset& preset);

    // Back out of the trash, saved, and the shared list published again. No question asked.
    void restore(const std::shared_ptr<PromptPreset>& preset);
    // Asks, then deletes the preset for good.
    void confirmPurge(const std::shared_ptr<PromptPreset>& preset);
    // Deletes the preset being asked about for good; nothing when none is.
    void purge();
    // Asks, then empties the trash.
    void confirmEmpty();
    // Deletes every listed preset for good, in one save.
    void emptyTrash();

    const std::vector<std::shared_ptr<PromptPreset>>& trashed() const { return m_trashed; }
    std::vector<TrashedPromptRow*> rows() const;
    QPushButton* emptyButton() const { return m_empty; }
    QPushButton* closeButton() const { return m_close; }
    // Shown instead of the list while the trash is empty.
    QWidget* placeholder() const { return m_placeholder; }
    // The question being asked, while it is open.
    QMessageBox* confirmation() const { return m_confirmation; }
    std::shared_ptr<PromptPreset> presetToPurge() const { return m_presetToPurge; }

private:
    void reload();
    // Removes the deleted presets from the shared list even when the save failed: the
    // deletion stays in the context for the next save.
    void saveAndPublish();

    ModelContext& m_context;
    std::vector<std::shared_ptr<PromptPreset>> m_trashed;
    std::shared_ptr<PromptPreset> m_presetToPurge;
    QPointer<QMessageBox> m_confirmation;
    QPushButton* m_empty = nullptr;
    QPushButton* m_close = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_placeholder = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

} // namespace tirn
