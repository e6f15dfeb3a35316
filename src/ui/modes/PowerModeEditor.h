#pragma once

#include "platform/FrontmostApplication.h"
#include "ui/common/SpeechModelChoice.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

class QCheckBox;
class QFormLayout;
class QLineEdit;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace tirn {

class GlobalShortcuts;
class AppModeTriggers;
class DictationShortcuts;
class ModelContext;
class PromptPreset;
class PromptPresetPicker;
class ShortcutRecorder;
class SpeechModelPicker;
class TranscriptionMode;

// One mode as a power mode, in a window-modal sheet: its name, the applications and sites that
// switch to it on this computer, its speech engine, its rewrite and prompt, and this
// computer's own settings for it (default mode, Return after pasting, its global shortcut).
// Record fields are stamped and saved as they change; the rest goes to the trigger tables and
// the shortcut store at once, so closing the sheet has nothing left to do.
class PowerModeEditor : public QDialog {
    Q_OBJECT
public:
    struct Collaborators {
        ModelContext& context;
        AppModeTriggers& triggers;
        SpeechModelChoice models;
        GlobalShortcuts& shortcuts;
        // Registers the mode's shortcut handler; none: it is not registered.
        DictationShortcuts* modeShortcuts = nullptr;
    };

    PowerModeEditor(std::shared_ptr<TranscriptionMode> mode, Collaborators collaborators, QWidget* parent = nullptr);

    const std::shared_ptr<TranscriptionMode>& mode() const { return m_mode; }
    const QStringList& appRules() const { return m_appRules; }
    const QStringList& urlRules() const { return m_urlRules; }
    bool isDefault() const { return m_isDefault; }
    bool autoSend() const { return m_autoSend; }

    void assignTriggerApp(const QString& bundleID);
    void removeTriggerApp(const QString& bundleID);
    // Opens the installed applications over the sheet; the one chosen there is bound, unless
    // it is this program.
    void pickTriggerApp();
    void addURLTrigger();
    void removeURLTrigger(const QString& pattern);
    void setDefaultMode(bool on);
    void setAutoSend(bool on);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* urlField() const { return m_urlInput; }
    QToolButton* addURLButton() const { return m_addURL; }
    QMenu* appsMenu() const { return m_appsMenu; }
    const QList<RunningApplication>& runningApps() const { return m_runningApps; }
    SpeechModelPicker* speechPicker() const { return m_speech; }
    QCheckBox* enhancementSwitch() const { return m_enhancement; }
    PromptPresetPicker* promptPicker() const { return m_prompt; }
    QCheckBox* defaultSwitch() const { return m_default; }
    QCheckBox* autoSendSwitch() const { return m_autoSendBox; }
    ShortcutRecorder* shortcutRecorder() const { return m_recorder; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFormLayout* section(QVBoxLayout* sections, const QString& title, const QString& footer = QString());
    void buildGeneral(QVBoxLayout* sections);
    void buildApps(QVBoxLayout* sections);
    void buildSites(QVBoxLayout* sections);
    void buildTranscription(QVBoxLayout* sections);
    void buildEnhancement(QVBoxLayout* sections);
    void buildAdvanced(QVBoxLayout* sections);
    void reloadPresets();
    void reloadRules();
    void updateEnhancement();
    void touch();
    void modelChanged();
    void setRunningApps(const QList<RunningApplication>& apps);
    static QCoro::Task<> listRunningApps(QPointer<PowerModeEditor> editor, AppModeTriggers* triggers);

    std::shared_ptr<TranscriptionMode> m_mode;
    ModelContext& m_context;
    AppModeTriggers& m_triggers;
    SpeechModelChoice m_models;
    GlobalShortcuts& m_shortcuts;
    QStringList m_appRules;
    QStringList m_urlRules;
    bool m_isDefault = false;
    bool m_autoSend = false;
    QList<RunningApplication> m_runningApps;

    QLineEdit* m_name = nullptr;
    QVBoxLayout* m_appRows = nullptr;
    QMenu* m_appsMenu = nullptr;
    QVBoxLayout* m_siteRows = nullptr;
    QLineEdit* m_urlInput = nullptr;
    QToolButton* m_addURL = nullptr;
    SpeechModelPicker* m_speech = nullptr;
    QFormLayout* m_enhancementForm = nullptr;
    QCheckBox* m_enhancement = nullptr;
    PromptPresetPicker* m_prompt = nullptr;
    QCheckBox* m_default = nullptr;
    QCheckBox* m_autoSendBox = nullptr;
    ShortcutRecorder* m_recorder = nullptr;
};

} // namespace tirn
