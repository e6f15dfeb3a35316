#pragma once

#include "model/TranscriptionProvider.h"
#include "platform/FrontmostApplication.h"
#include "ui/common/SpeechModelChoice.h"

#include <QPointer>
#include <QScrollArea>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace tirn {

class AIModelPicker;
class ColorSwatchPicker;
class FormNote;
class IconPicker;
class AppModeTriggers;
class ModeIconBadge;
class ModelContext;
class PromptPreset;
class PromptPresetPicker;
class SpeechModelPicker;
class TranscriptionMode;

// Every setting of one dictation mode as one form, written into the record as the user
// changes it: each real change is stamped with this device's edit and saved at once, and
// nothing is written when nothing changed, so merely looking at a mode never outranks an
// edit made on another device. The applications that switch to the mode belong to this
// computer's trigger table, not to the record. Built anew for each selected mode.
class ModeEditor : public QScrollArea {
    Q_OBJECT
public:
    struct Collaborators {
        ModelContext& context;
        AppModeTriggers& triggers;
        SpeechModelChoice models;
    };

    ModeEditor(std::shared_ptr<TranscriptionMode> mode, Collaborators collaborators, std::function<void()> onDelete,
               QWidget* parent = nullptr);

    const std::shared_ptr<TranscriptionMode>& mode() const { return m_mode; }
    QLineEdit* nameField() const { return m_name; }
    // The prompts offered (not in the trash, in the user's order).
    void setPresets(const std::vector<std::shared_ptr<PromptPreset>>& presets);
    // Shows the record's values again (after a change that came from elsewhere).
    void refresh();

    // The trigger table's applications for this mode, as last read.
    const QStringList& triggerBundleIDs() const { return m_triggerBundleIDs; }
    void assignTriggerApp(const QString& bundleID);
    void removeTriggerApp(const QString& bundleID);
    // The applications offered by "Associer une app ouverte…", as last listed.
    const QList<RunningApplication>& runningApps() const { return m_runningApps; }
    QMenu* runningAppsMenu() const { return m_appsMenu; }

    SpeechModelPicker* speechPicker() const { return m_speech; }
    ModeIconBadge* badge() const { return m_badge; }
    bool isIconGridExpanded() const;
    void setIconGridExpanded(bool expanded);
    // Built the first time the grid is unfolded.
    IconPicker* iconPicker() const { return m_iconGrid; }
    ColorSwatchPicker* foregroundPicker() const { return m_foreground; }
    ColorSwatchPicker* backgroundPicker() const { return m_background; }
    // The glyph shown on the "Symbole" row: the emoji, or empty when the symbol shows.
    QString symbolRowText() const;

Q_SIGNALS:
    // The trigger table changed through this editor.
    void triggerAppsChanged();

private:
    QWidget* section(const QString& title, QFormLayout*& form, const QString& footer = QString());
    void buildIdentity();
    void buildTranscription();
    void buildDictionaryAndKeyboard();
    void buildEnhancement();
    void buildTriggers();
    void buildIcon();
    void buildColours();
    QCheckBox* addToggle(QFormLayout* form, const QString& text, bool TranscriptionMode::*field);

    // Stamps this device's edit and saves; a failed save keeps the change for the next one.
    void touch();
    void modelChanged();
    void pickSymbol(const QString& symbol);
    void pickColour(QString TranscriptionMode::*field, const QString& key);
    void updateVisibility();
    // The languages the engine can do, and the mode's own when it cannot.
    void fillLanguages(TranscriptionProvider provider);
    void updateGlyphs();
    void reloadTriggerApps();
    void setRunningApps(const QList<RunningApplication>& apps);
    static QCoro::Task<> listRunningApps(QPointer<ModeEditor> editor, AppModeTriggers* triggers);

    std::shared_ptr<TranscriptionMode> m_mode;
    ModelContext& m_context;
    AppModeTriggers& m_triggers;
    std::function<void()> m_onDelete;
    QVBoxLayout* m_sections = nullptr;

    QLineEdit* m_name = nullptr;
    SpeechModelPicker* m_speech = nullptr;
    QFormLayout* m_transcriptionForm = nullptr;
    QComboBox* m_language = nullptr;
    QCheckBox* m_liveTranscription = nullptr;
    QCheckBox* m_liveInserts = nullptr;
    FormNote* m_liveNote = nullptr;
    FormNote* m_onDeviceNote = nullptr;
    QFormLayout* m_dictionaryForm = nullptr;
    QCheckBox* m_dictionaryBias = nullptr;
    FormNote* m_dictionaryBiasNote = nullptr;
    QFormLayout* m_enhancementForm = nullptr;
    QCheckBox* m_enhancement = nullptr;
    AIModelPicker* m_aiModel = nullptr;
    PromptPresetPicker* m_prompt = nullptr;
    std::vector<std::pair<QCheckBox*, bool TranscriptionMode::*>> m_toggles;

    QVBoxLayout* m_triggerRows = nullptr;
    QMenu* m_appsMenu = nullptr;
    QStringList m_triggerBundleIDs;
    QList<RunningApplication> m_runningApps;

    ModeIconBadge* m_badge = nullptr;
    QToolButton* m_symbolToggle = nullptr;
    QLabel* m_symbolGlyph = nullptr;
    QVBoxLayout* m_iconLayout = nullptr;
    IconPicker* m_iconGrid = nullptr;
    ColorSwatchPicker* m_foreground = nullptr;
    ColorSwatchPicker* m_background = nullptr;
};

} // namespace tirn
