#pragma once

#include "ui/common/SpeechModelChoice.h"

#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QListWidget;

class QSplitter;
class QStackedWidget;

namespace tirn {

class AppModeTriggers;
class DictationController;
class ModeEditor;
class DictationShortcuts;
class ModelContext;
class PromptPreset;
class TranscriptionMode;

// The modes page: every mode in the user's order with its badge, the mark of the mode in use,
// the applications that switch to it and its speech model; the editor of the selected mode
// beside it. Creates a mode with fixed defaults and deletes one after a confirmation, leaving
// a sync tombstone and none of this computer's rules naming it.
class ModesView : public QWidget {
    Q_OBJECT
public:
    struct Collaborators {
        ModelContext* context = nullptr;
        AppModeTriggers& triggers;
        SpeechModelChoice models;
        // Only its active mode is read; none: no mark.
        DictationController* dictation = nullptr;
        // Lets go of a deleted mode's global shortcut; none: nothing to let go of.
        DictationShortcuts* shortcuts = nullptr;
    };

    explicit ModesView(Collaborators collaborators, QWidget* parent = nullptr);

    // The "+" button: a new mode after the others, selected at once.
    void createMode();
    // A mode with the fixed defaults after every other one, stamped, inserted and saved (a
    // failed save leaves it in the context).
    static std::shared_ptr<TranscriptionMode> insertNewMode(ModelContext& context, const QString& name);
    // Asks "Supprimer ce mode ?"; the answer deletes the selected mode or changes nothing.
    void confirmDelete();
    // The confirmation's "Supprimer": tombstone, rules, record, then nothing selected.
    void deleteMode();

    void select(const std::optional<QUuid>& id);
    std::optional<QUuid> selectedID() const { return m_selectedID; }
    // The listed modes, in order.
    const std::vector<std::shared_ptr<TranscriptionMode>>& modes() const { return m_modes; }
    // The modes whose row carries the active mark.
    QList<QUuid> markedModes() const;
    // The application ids whose icon a row shows (at most four).
    QStringList rowApps(const QUuid& id) const;
    // The editor on screen; null while the placeholder shows.
    ModeEditor* editor() const { return m_editor; }
    QListWidget* list() const { return m_list; }
    // The delete confirmation while it is open.
    QMessageBox* confirmation() const { return m_confirmation; }

private:
    void reload();
    void fillList();
    void showEditor();
    void reloadPresets();
    std::optional<QUuid> activeModeID() const;

    ModelContext* m_context;
    AppModeTriggers& m_triggers;
    SpeechModelChoice m_models;
    DictationController* m_dictation;
    DictationShortcuts* m_shortcuts;
    std::vector<std::shared_ptr<TranscriptionMode>> m_modes;
    std::vector<std::shared_ptr<PromptPreset>> m_presets;
    std::optional<QUuid> m_selectedID;
    QSplitter* m_splitter = nullptr;
    QListWidget* m_list = nullptr;
    QStackedWidget* m_detail = nullptr;
    QWidget* m_placeholder = nullptr;
    ModeEditor* m_editor = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace tirn
