/*
 * Lists prompt presets in a combo box and writes the user's pick into the shared mode. Rows after
 * the first carry their preset's id as item data: refresh goes from the mode's id to a row, pick
 * from a row back to an id.
 */
#include "ui/common/PromptPresetPicker.h"

#include "model/PromptPreset.h"
#include "model/TranscriptionMode.h"
#include "ui/common/GlyphLabel.h"

#include <QCoreApplication>

namespace tirn {

PromptPresetPicker::PromptPresetPicker(std::shared_ptr<TranscriptionMode> mode, QWidget* parent)
    : QComboBox(parent), m_mode(std::move(mode))
{
    setObjectName(QStringLiteral("promptBox"));
    connect(this, &QComboBox::activated, this, &PromptPresetPicker::pick);
    setPresets({});
}

void PromptPresetPicker::setPresets(const std::vector<std::shared_ptr<PromptPreset>>& presets)
{
    // Clearing and refilling move the current index by themselves; listeners must not take that
    // for a choice.
    const QSignalBlocker block(this);
    clear();
    addItem(QCoreApplication::translate("PromptPresetPicker", "Aucun (correction simple)"));
    for (const auto& preset : presets) {
        // The emoji only: a symbol would not show in a pop-up's closed state anyway.
        const GlyphLabel label(preset->name, QString(), preset->emoji);
        addItem(label.text(), preset->id);
    }
    refresh();
}

void PromptPresetPicker::refresh()
{
    const QSignalBlocker block(this);
    setCurrentIndex(m_mode->promptPresetID ? findData(*m_mode->promptPresetID) : 0);
}

void PromptPresetPicker::pick(int index)
{
    const QVariant data = itemData(index);
    // Row 0 was added without data, so it reads as invalid and becomes nullopt, the mode's value
    // for no preset.
    const std::optional<QUuid> picked = data.isValid() ? std::optional<QUuid>(data.toUuid()) : std::nullopt;
    if (picked == m_mode->promptPresetID)
        return;
    m_mode->promptPresetID = picked;
    Q_EMIT chosen();
}

} // namespace tirn
