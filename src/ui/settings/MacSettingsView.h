#pragma once

#include "ui/settings/MacSyncSection.h"

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QScrollArea>
#include <functional>

class QCheckBox;

class QVBoxLayout;

namespace tirn {

struct AppEnvironment;
class GlobalShortcuts;
class KeychainManager;
class LogUploader;
class MacAboutSection;
class MacAPIKeysSection;
class MacDiagnosticLogSection;
class MacGeneralSection;
class MacLanguageSection;
class MacLearningSection;
class MacRetentionSection;
class MacPastePermissionSection;
class MacShortcutsSection;
class SecretsVault;
class SettingsSection;

// The settings form, shown both by the settings window and by the main window's "Réglages"
// section: its blocks in a fixed order, each a section with its heading and footer. The
// stored values are read when the view is made and again each time it comes on screen;
// every control writes its setting the moment it changes. Main thread.
class MacSettingsView : public QScrollArea {
    Q_OBJECT
public:
    // The blocks, in the order of the form.
    enum class Block {
        apiKeys,
        keyBackup,
        pastePermission,
        shortcuts,
        general,
        notes,
        appIcon,
        aiProvider,
        autoEnhance,
        learning,
        retention,
        language,
        data,
        iCloudSync,
        about,
        diagnosticLog,
    };

    // What the view reaches below the screens; left empty, the session's own.
    struct Platform {
        GlobalShortcuts* shortcuts = nullptr;
        // Whether synthetic keystrokes can be posted (the paste at the cursor).
        std::function<bool()> isTrusted;
        KeychainManager* keychain = nullptr;
        // Saves the API keys; by default the dictation controller's.
        SecretsVault* vault = nullptr;
        // The sync block's collaborators; each one left empty is the run's.
        MacSyncSection::Dependencies sync{};
        LogUploader* logUploader = nullptr;
        // Opens an address (the privacy policy) with the desktop's handler.
        std::function<void(const QUrl&)> openURL{};
    };

    static constexpr const char* markdownStylingKey = "markdownStylingEnabled";

    explicit MacSettingsView(const AppEnvironment& environment, QWidget* parent = nullptr);
    MacSettingsView(const AppEnvironment& environment, Platform platform, QWidget* parent = nullptr);

    // Places a block's section in its place in the form.
    void addBlock(Block block, QWidget* section);
    // The blocks shown, in order.
    QList<QWidget*> blocks() const;
    QWidget* block(Block block) const { return m_blocks.value(block); }
    SettingsSection* section(Block block) const;

    MacAPIKeysSection* apiKeys() const { return m_apiKeys; }
    MacPastePermissionSection* pastePermission() const { return m_paste; }
    MacShortcutsSection* shortcuts() const { return m_shortcuts; }
    MacGeneralSection* general() const { return m_general; }
    QCheckBox* markdownSwitch() const { return m_markdown; }
    QCheckBox* autoEnhanceSwitch() const { return m_autoEnhance; }
    MacLearningSection* learning() const { return m_learning; }
    MacRetentionSection* retention() const { return m_retention; }
    MacLanguageSection* language() const { return m_language; }
    MacSyncSection* sync() const { return m_sync; }
    MacAboutSection* about() const { return m_about; }
    MacDiagnosticLogSection* diagnosticLog() const { return m_diagnosticLog; }

    // Reads every shown value from the stores again (the keys on a worker thread).
    void refresh();

    // The release notes, window-modal over the settings; "Fermer" closes them.
    void showWhatsNew();
    QDialog* whatsNewSheet() const { return m_whatsNew; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build(const AppEnvironment& environment, Platform platform);
    SettingsSection* makeNotesBlock();
    SettingsSection* makeAutoEnhanceBlock();
    static MacSyncSection::Dependencies runSyncDependencies(MacSyncSection::Dependencies given);

    QVBoxLayout* m_column = nullptr;
    QMap<Block, QWidget*> m_blocks;
    MacAPIKeysSection* m_apiKeys = nullptr;
    MacPastePermissionSection* m_paste = nullptr;
    MacShortcutsSection* m_shortcuts = nullptr;
    MacGeneralSection* m_general = nullptr;
    QCheckBox* m_markdown = nullptr;
    QCheckBox* m_autoEnhance = nullptr;
    MacLearningSection* m_learning = nullptr;
    MacRetentionSection* m_retention = nullptr;
    MacLanguageSection* m_language = nullptr;
    MacSyncSection* m_sync = nullptr;
    MacAboutSection* m_about = nullptr;
    MacDiagnosticLogSection* m_diagnosticLog = nullptr;
    QPointer<QDialog> m_whatsNew;
};

} // namespace tirn
