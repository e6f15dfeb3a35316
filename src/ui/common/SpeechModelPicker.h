#pragma once

#include "ui/common/SpeechModelChoice.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QFormLayout;
class QLabel;

namespace tirn {

class TranscriptionMode;

// The provider and model pop-ups of a mode's speech engine, and, where the editor offers it,
// the analysis window of the streaming models. Each writes its field of the mode at once and
// says so only when the value really changed; the editor stamps, saves and starts a missing
// download. The lists are read again from the model folders at each `refresh`.
class SpeechModelPicker : public QWidget {
    Q_OBJECT
public:
    SpeechModelPicker(std::shared_ptr<TranscriptionMode> mode, SpeechModelChoice choice, bool offersChunkWindow,
                      QWidget* parent = nullptr);

    void refresh();
    // The picker's form, for an editor that puts its own rows under the pickers' (aligned).
    QFormLayout* form() const { return m_form; }

    QComboBox* providerBox() const { return m_provider; }
    QComboBox* modelBox() const { return m_model; }
    QComboBox* chunkBox() const { return m_chunk; }
    // The note about downloads starting by themselves.
    QLabel* downloadNote() const { return m_downloadNote; }
    // The section headers shown in the model pop-up, in order (none for a plain list).
    QStringList modelSections() const;
    // The model identifiers offered, in order.
    QStringList offeredModels() const;
    const SpeechModelChoice& choice() const { return m_choice; }

Q_SIGNALS:
    // The provider was changed; `modelChanged` when the model had to change with it.
    void providerChanged(bool modelChanged);
    void modelChanged();
    void chunkWindowChanged();

private:
    void fillModels();
    void fillChunkWindows();
    void pickProvider(int index);
    void pickModel(int index);
    void pickChunkWindow(int index);

    std::shared_ptr<TranscriptionMode> m_mode;
    SpeechModelChoice m_choice;
    bool m_offersChunkWindow;
    QFormLayout* m_form = nullptr;
    QComboBox* m_provider = nullptr;
    QComboBox* m_model = nullptr;
    QLabel* m_downloadNote = nullptr;
    QComboBox* m_chunk = nullptr;
    QLabel* m_chunkNote = nullptr;
};

} // namespace tirn
