#pragma once

#include "ui/prompts/PromptAssistantView.h"
#include "ui/prompts/TrashedPromptsSheet.h"

#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tirn {

class EmptyStateView;
class DictationController;
class PromptEditor;
class ModelContext;
class PromptPreset;
struct AppEnvironment;

// The prompts page: the presets outside the trash in their sort order, a row that opens the
// trash while it holds any, and the editor of the selected preset. Deleting moves the preset
// to the trash after a question. The page follows the store: a preset added, changed,
// trashed or restored anywhere shows at once, and a selected preset that comes back from the
// trash is selected again.
class PromptsView : public QWidget {
    Q_OBJECT
public:
    explicit PromptsView(const AppEnvironment& environment, QWidget* parent = nullptr);
    // Without `dictation` there is no language model to ask: the assistant does not open.
    explicit PromptsView(ModelContext* context, DictationController* dictation = nullptr, QWidget* parent = nullptr);
    ~PromptsView() override;

    // The "+" button: "Nouveau prompt", empty, after every listed preset; stamped, saved and opened.
    void addBlankPreset();
    // The largest order outside the trash plus one (0 for none); it stays at the largest
    // value rather than wrap round to the smallest.
    qint64 nextSortOrder() const;
    // "Créer avec l'IA": the assistant, drafting a new prompt.
    PromptAssistantView* showAssistant();
    // A preset named "Prompt IA" with the proposal as its text, after every listed preset;
    // stamped, saved and opened.
    void addPresetFromAssistant(const QString& proposal);
    // Asks, then moves the selected preset to the trash.
    void confirmDelete();
    // Moves the selected preset to the trash, saves, publishes the shared list and clears
    // the selection; nothing when no listed preset is selected.
    void deleteSelectedPreset();
    void select(const std::optional<QUuid>& id);
    // Opens the trash over the page.
    TrashedPromptsSheet* showTrash();

    std::optional<QUuid> selectedID() const { return m_selectedID; }
    // The selected preset while it is listed.
    std::shared_ptr<PromptPreset> selectedPreset() const;
    const std::vector<std::shared_ptr<PromptPreset>>& prompts() const { return m_prompts; }
    qsizetype trashCount() const { return m_trashCount; }
    QListWidget* list() const { return m_list; }
    QToolButton* addButton() const { return m_add; }
    QPushButton* trashButton() const { return m_trash; }
    // The text of the right pane while nothing is selected.
    QString placeholderText() const;
    // Null while the placeholder shows.
    PromptEditor* editor() const { return m_editor; }
    QMessageBox* confirmation() const { return m_confirmation; }
    TrashedPromptsSheet* trashSheet() const { return m_sheet; }
    PromptAssistantView* assistant() const { return m_assistant; }
    QPushButton* createWithAIButton() const { return m_createWithAI; }
    QPushButton* placeholderCreateButton() const { return m_placeholderCreate; }

private:
    void reload();
    void fillList();
    void refreshRow(const PromptPreset& preset);
    void showSelected();
    void addPreset(const QString& name, const QString& prompt);

    ModelContext* m_context = nullptr;
    DictationController* m_dictation = nullptr;
    std::vector<std::shared_ptr<PromptPreset>> m_prompts;
    qsizetype m_trashCount = 0;
    std::optional<QUuid> m_selectedID;
    QToolButton* m_add = nullptr;
    QPushButton* m_createWithAI = nullptr;
    QPushButton* m_placeholderCreate = nullptr;
    QListWidget* m_list = nullptr;
    QWidget* m_trashRow = nullptr;
    QPushButton* m_trash = nullptr;
    QLabel* m_trashCountLabel = nullptr;
    QStackedWidget* m_detail = nullptr;
    EmptyStateView* m_placeholder = nullptr;
    PromptEditor* m_editor = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QPointer<TrashedPromptsSheet> m_sheet;
    QPointer<PromptAssistantView> m_assistant;
};

} // namespace tirn
