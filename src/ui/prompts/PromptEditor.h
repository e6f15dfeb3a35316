#pragma once

#include "ui/prompts/PromptAssistantView.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tirn {

class LanguageModelClient;
class ModelContext;
class PromptPreset;

// The form that edits one prompt preset: its name, its text and its pinned flag. The fields
// write into the preset at every keystroke; the store is written 0.8 s after the last text
// change, at once for the pin, and at once for a waiting change when the editor is hidden or
// goes away. Each save stamps the edit with the time and this device. The shared preset list
// is not published from here: the next publication carries these edits.
class PromptEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int saveDelayMs = 800;

    // Without `assistantClient` there is no language model to ask: the assistant does not open.
    PromptEditor(std::shared_ptr<PromptPreset> preset, ModelContext& context, std::function<void()> onDelete,
                 QWidget* parent = nullptr, LanguageModelClient* assistantClient = nullptr);
    ~PromptEditor() override;

    const std::shared_ptr<PromptPreset>& preset() const { return m_preset; }

    // Starts or restarts the wait before a save.
    void scheduleSave();
    // Stamps and saves now. A wait already under way is left to run: it saves once more.
    void saveNow();
    // Saves now when a save is waiting, and stops that wait.
    void flushPendingSave();
    bool hasPendingSave() const { return m_pendingSave; }

    // "Améliorer avec l'IA": the assistant over the preset's name and text as they are now.
    PromptAssistantView* showAssistant();
    // The assistant's proposal becomes the text (the name stays); saved at once, and once
    // more after the wait, as any change of the text.
    void applyImprovedPrompt(const QString& proposal);

    // Shows the preset's values again after a change made elsewhere, without stamping.
    void refresh();

    QLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* promptField() const { return m_prompt; }
    QCheckBox* pinSwitch() const { return m_pinned; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* improveButton() const { return m_improve; }
    PromptAssistantView* assistant() const { return m_assistant; }

Q_SIGNALS:
    // The preset's name, text or pin changed here, saved or not yet.
    void edited();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    std::shared_ptr<PromptPreset> m_preset;
    ModelContext& m_context;
    std::function<void()> m_onDelete;
    LanguageModelClient* m_assistantClient = nullptr;
    QPointer<PromptAssistantView> m_assistant;
    QTimer m_wait;
    // Whether the running wait is the one whose save nobody made yet.
    bool m_pendingSave = false;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    QCheckBox* m_pinned = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_improve = nullptr;
};

} // namespace tirn
