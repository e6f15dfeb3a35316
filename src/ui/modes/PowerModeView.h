#pragma once

#include "ui/common/SpeechModelChoice.h"

#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QVBoxLayout;

namespace tirn {

class GlobalShortcuts;
class AppModeTriggers;
class PowerModeEditor;
class DictationShortcuts;
class ModelContext;
class TranscriptionMode;

// This computer's power-mode rules: which application or which site in the browser's front
// tab switches dictation to which mode, and the mode that applies when no rule matches. The
// rules live in the trigger tables, never in the store; the page keeps a sorted copy that it
// reads again on each appearance and after each of its own changes. A new power mode opens in
// the power-mode editor.
class PowerModeView : public QScrollArea {
    Q_OBJECT
public:
    struct Collaborators {
        ModelContext* context = nullptr;
        AppModeTriggers& triggers;
        SpeechModelChoice models;
        GlobalShortcuts& shortcuts;
        // Registers the modes' own shortcuts; none: they are not registered.
        DictationShortcuts* modeShortcuts = nullptr;
    };
    using AppRule = std::pair<QString, QUuid>;  // application id, mode
    using SiteRule = std::pair<QString, QUuid>; // site fragment, mode

    explicit PowerModeView(Collaborators collaborators, QWidget* parent = nullptr);

    // Drops the rules that name a mode no longer stored, then reads the tables again.
    void reload();

    const std::vector<AppRule>& rules() const { return m_rules; }
    const std::vector<SiteRule>& urlRules() const { return m_urlRules; }
    const std::optional<QUuid>& defaultModeID() const { return m_defaultModeID; }
    const std::vector<std::shared_ptr<TranscriptionMode>>& modes() const { return m_modes; }

    void setAppRuleMode(const QString& bundleID, const QUuid& modeID);
    void setSiteRuleMode(const QString& fragment, const QUuid& modeID);
    void removeAppRule(const QString& bundleID);
    void removeSiteRule(const QString& fragment);
    void setDefaultMode(const std::optional<QUuid>& modeID);
    // Opens the editor on the stored mode; a mode no longer stored opens nothing.
    void editMode(const QUuid& modeID);
    // "Ajouter un Power Mode": a new mode after the others, opened in the editor.
    void createPowerMode();

    // The editor sheet while it is open.
    PowerModeEditor* editor() const;
    QComboBox* defaultPicker() const { return m_defaultPicker; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fetchModes();
    void rebuild();
    // The rows of the rules and the default's card, into the emptied body.
    void buildRows();
    QWidget* card(QWidget* parent) const;
    QWidget* emptyCard(QWidget* parent) const;
    QWidget* appRow(const AppRule& rule, QWidget* parent);
    QWidget* siteRow(const SiteRule& rule, QWidget* parent);
    QWidget* defaultCard(QWidget* parent);
    QComboBox* modePicker(const std::optional<QUuid>& shown, QWidget* parent) const;
    // The row's two buttons, named for screen readers with the rule's application or site.
    void addRowButtons(QWidget* row, const QUuid& modeID, const QString& item, std::function<void()> remove);

    ModelContext* m_context;
    AppModeTriggers& m_triggers;
    SpeechModelChoice m_models;
    GlobalShortcuts& m_shortcuts;
    DictationShortcuts* m_modeShortcuts;
    std::vector<std::shared_ptr<TranscriptionMode>> m_modes;
    std::vector<AppRule> m_rules;
    std::vector<SiteRule> m_urlRules;
    std::optional<QUuid> m_defaultModeID;
    QVBoxLayout* m_body = nullptr;
    QComboBox* m_defaultPicker = nullptr;
    QPointer<PowerModeEditor> m_editor;
};

} // namespace tirn
