/*
 * Builds the editing form and carries each change from field to preset to store. The field
 * handlers compare their value with the preset first, so a value put in by `refresh` stops there
 * and neither saves nor signals. Text changes go through `scheduleSave`, which restarts one shared
 * timer, while the pin, the assistant's proposal and a flush go straight to `saveNow`.
 * `m_pendingSave` tells a flush whether a save is still owed. The context is held by reference, so
 * it must outlive the editor, whose destructor may still save.
 */
#include "ui/prompts/PromptEditor.h"

#include "model/PromptPreset.h"
#include "model/SyncEditable.h"
#include "model/store/ModelContext.h"
#include "ui/prompts/AIPromptButton.h"
#include "ui/prompts/PromptAssistantView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tirn {

PromptEditor::PromptEditor(std::shared_ptr<PromptPreset> preset, ModelContext& context, std::function<void()> onDelete,
                           QWidget* parent, LanguageModelClient* assistantClient)
    : QWidget(parent),
      m_preset(std::move(preset)),
      m_context(context),
      m_onDelete(std::move(onDelete)),
      m_assistantClient(assistantClient)
{
    setObjectName(QStringLiteral("promptEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* promptBox = new QGroupBox(tr("Prompt"), this);
    auto* form = new QFormLayout(promptBox);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_improve = aiPromptButton(tr("Améliorer avec l'IA"), promptBox);
    m_improve->setObjectName(QStringLiteral("promptImproveButton"));
    m_improve->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Without a client the button is disabled; `showAssistant` checks again because it can also be
    // called directly.
    m_improve->setEnabled(m_assistantClient != nullptr);
    form->addRow(m_improve);
    m_name = new QLineEdit(promptBox);
    m_name->setObjectName(QStringLiteral("promptNameField"));
    form->addRow(tr("Nom"), m_name);
    m_prompt = new QPlainTextEdit(promptBox);
    m_prompt->setObjectName(QStringLiteral("promptTextField"));
    m_prompt->setMinimumHeight(180);
    // Tab moves on to the next field instead of typing a tab character into the prompt.
    m_prompt->setTabChangesFocus(true);
    form->addRow(m_prompt);
    m_pinned = new QCheckBox(tr("Épinglé (accès rapide)"), promptBox);
    m_pinned->setObjectName(QStringLiteral("promptPinSwitch"));
    form->addRow(m_pinned);
    layout->addWidget(promptBox, 1);

    auto* actionsBox = new QGroupBox(this);
    auto* actions = new QVBoxLayout(actionsBox);
    m_delete = new QPushButton(tr("Supprimer ce prompt"), actionsBox);
    m_delete->setObjectName(QStringLiteral("promptDeleteButton"));
    QPalette destructive = m_delete->palette();
    destructive.setColor(QPalette::ButtonText, QColor(0xd7, 0x26, 0x2e));
    m_delete->setPalette(destructive);
    actions->addWidget(m_delete, 0, Qt::AlignLeft);
    layout->addWidget(actionsBox);

    m_wait.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the wait is a promise to the user.
    m_wait.setTimerType(Qt::PreciseTimer);
    // Each `start` begins the wait again: changes at 0, 500 and 1000 ms give one save, at about
    // 1800 ms.
    m_wait.setInterval(saveDelayMs);
    connect(&m_wait, &QTimer::timeout, this, [this] { saveNow(); });

    refresh();

    // A value put in by refresh equals the preset's already, so only real changes count.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text == m_preset->name)
            return;
        m_preset->name = text;
        scheduleSave();
        Q_EMIT edited();
    });
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_prompt->toPlainText();
        if (text == m_preset->prompt)
            return;
        m_preset->prompt = text;
        scheduleSave();
        Q_EMIT edited();
    });
    connect(m_pinned, &QCheckBox::toggled, this, [this](bool on) {
        if (on == m_preset->isPinned)
            return;
        // This save takes along a text change that is still waiting, since the text is already in
        // the same preset.
        m_preset->isPinned = on;
        saveNow();
        Q_EMIT edited();
    });
    connect(m_improve, &QPushButton::clicked, this, [this] { showAssistant(); });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (m_onDelete)
            m_onDelete();
    });
}

PromptEditor::~PromptEditor()
{
    flushPendingSave();
}

void PromptEditor::refresh()
{
    // A field is set only when it differs. Setting equal text again would move the cursor and drop
    // the undo history, and the page calls this after saves that happen while the user is typing.
    if (m_name->text() != m_preset->name)
        m_name->setText(m_preset->name);
    if (m_prompt->toPlainText() != m_preset->prompt)
        m_prompt->setPlainText(m_preset->prompt);
    if (m_pinned->isChecked() != m_preset->isPinned)
        m_pinned->setChecked(m_preset->isPinned);
}

PromptAssistantView* PromptEditor::showAssistant()
{
    if (!m_assistantClient)
        return nullptr;
    // The pointer turns null once a closed assistant has been deleted; until then a second call
    // opens the same one again.
    if (!m_assistant) {
        m_assistant = new PromptAssistantView(
            m_preset->name, m_preset->prompt, [this](const QString& proposal) { applyImprovedPrompt(proposal); },
            *m_assistantClient, this);
        m_assistant->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_assistant->open();
    return m_assistant;
}

void PromptEditor::applyImprovedPrompt(const QString& proposal)
{
    // The preset takes the text before the field does. The field's handler then finds both equal
    // and returns, so `edited` goes out once, from here.
    m_preset->prompt = proposal;
    refresh();
    saveNow();
    // What any change of the text does: a save once the wait is over.
    scheduleSave();
    Q_EMIT edited();
}

void PromptEditor::scheduleSave()
{
    m_pendingSave = true;
    m_wait.start();
}

void PromptEditor::saveNow()
{
    // Cleared before the save: saving can reload the page, and a flush that comes from there must
    // find nothing waiting.
    m_pendingSave = false;
    markEdited(*m_preset);
    // A failed save stays in the context and goes out with the next one.
    (void)m_context.save();
}

void PromptEditor::flushPendingSave()
{
    if (!m_pendingSave)
        return;
    m_wait.stop();
    saveNow();
}

void PromptEditor::hideEvent(QHideEvent* event)
{
    flushPendingSave();
    QWidget::hideEvent(event);
}

} // namespace tirn
