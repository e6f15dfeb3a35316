#pragma once

#include <QComboBox>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace tirn {

class TranscriptionMode;

// The pop-up of a mode's language-model override: "Défaut de l'app", then each vendor's
// models under its name. Choosing writes the override pair of the mode at once and says so
// only when it really changed; the editor stamps and saves.
class AIModelPicker : public QComboBox {
    Q_OBJECT
public:
    // A vendor's raw value and a model identifier; none: the application's own choice.
    using Choice = std::optional<std::pair<QString, QString>>;

    explicit AIModelPicker(std::shared_ptr<TranscriptionMode> mode, QWidget* parent = nullptr);

    // The override when both halves are stored, taken unchanged; otherwise none.
    static Choice choice(const TranscriptionMode& mode);
    // Writes the pair (none clears both halves); true when a field changed.
    static bool setChoice(TranscriptionMode& mode, const Choice& choice);

    // Shows the mode's choice; a pair the list does not hold shows no selection.
    void refresh();

Q_SIGNALS:
    void chosen();

private:
    void pick(int index);

    std::shared_ptr<TranscriptionMode> m_mode;
};

} // namespace tirn
