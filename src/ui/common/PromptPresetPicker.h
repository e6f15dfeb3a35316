#pragma once

#include <QComboBox>

#include <memory>
#include <vector>

namespace tirn {

class PromptPreset;
class TranscriptionMode;

// The pop-up of a mode's prompt: "Aucun (correction simple)", then the presets given, each
// by its name after its emoji. Choosing writes the mode's preset at once and says so only
// when it really changed; the editor stamps and saves.
class PromptPresetPicker : public QComboBox {
    Q_OBJECT
public:
    explicit PromptPresetPicker(std::shared_ptr<TranscriptionMode> mode, QWidget* parent = nullptr);

    // The presets offered, in order (the editor gives those not in the trash).
    void setPresets(const std::vector<std::shared_ptr<PromptPreset>>& presets);
    // Shows the mode's preset; one the list does not hold shows no selection.
    void refresh();

Q_SIGNALS:
    void chosen();

private:
    void pick(int index);

    std::shared_ptr<TranscriptionMode> m_mode;
};

} // namespace tirn
