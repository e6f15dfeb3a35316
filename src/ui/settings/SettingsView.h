#pragma once

#include "ui/settings/SyncSection.h"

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
class AboutSection;
class APIKeysSection;
class DiagnosticLogSection;
class GeneralSection;
class LanguageSection;
class LearningSection;
class RetentionSection;
class PastePermissionSection;
class ShortcutsSection;
class SecretsVault;
class SettingsSection;

// The settings form, shown both by the settings window and by the main window's "Réglages"
// section: its blocks in a fixed order, each a section with its heading and footer. The
// stored values are read when the view is made and again each time it comes on screen;
// every control writes its setting the moment it changes. Main thread.
class SettingsView : public QScrollArea {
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
        SyncSection::Dependencies sync{};
        LogUploader* logUploader = nullptr;
        // Opens an address (the privacy policy) with the desktop's handler.
        std::function<void(const QUrl&)> openURL{};
    };

    static constexpr const char* markdownStylingKey = "markdownStylingEnabled";

    explicit SettingsView(const AppEnvironment& environment, QWidget* parent = nullptr);
    SettingsView(const AppEnvironment& environment, Platform platform, QWidget* parent = nullptr);

    // Places a block's section in its place in the form.
    void addBlock(Block block, QWidget* section);
    // The blocks shown, in order.
    QList<QWidget*> blocks() const;
    QWidget* block(Block block) const { return m_blocks.value(block); }
    SettingsSection* section(Block block) const;

    APIKeysSection* apiKeys() const { return m_apiKeys; }
    PastePermissionSection* pastePermission() const { return m_paste; }
    ShortcutsSection* shortcuts() const { return m_shortcuts; }
    GeneralSection* general() const { return m_general; }
    QCheckBox* markdownSwitch() const { return m_markdown; }
    QCheckBox* autoEnhanceSwitch() const { return m_autoEnhance; }
    LearningSection* learning() const { return m_learning; }
    RetentionSection* retention() const { return m_retention; }
    LanguageSection* language() const { return m_language; }
    SyncSection* sync() const { return m_sync; }
    AboutSection* about() const { return m_about; }
    DiagnosticLogSection* diagnosticLog() const { return m_diagnosticLog; }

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
    static SyncSection::Dependencies runSyncDependencies(SyncSection::Dependencies given);

    QVBoxLayout* m_column = nullptr;
    QMap<Block, QWidget*> m_blocks;
    APIKeysSection* m_apiKeys = nullptr;
    PastePermissionSection* m_paste = nullptr;
    ShortcutsSection* m_shortcuts = nullptr;
    GeneralSection* m_general = nullptr;
    QCheckBox* m_markdown = nullptr;
    QCheckBox* m_autoEnhance = nullptr;
    LearningSection* m_learning = nullptr;
    RetentionSection* m_retention = nullptr;
    LanguageSection* m_language = nullptr;
    SyncSection* m_sync = nullptr;
    AboutSection* m_about = nullptr;
    DiagnosticLogSection* m_diagnosticLog = nullptr;
    QPointer<QDialog> m_whatsNew;
};

} // namespace tirn
