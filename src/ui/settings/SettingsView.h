#pragma once

#include "ui/settings/SyncSection.h"

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QScrollArea>

#include <deque>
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
// stored values are read when a block is made and again each time the form comes on screen;
// every control writes its setting the moment it changes. The form opens at once however long
// it is: its first block is made with it, the others once it is on screen, one per turn of the
// event loop, each below the ones before (or at once, up to the one a caller asks for). Main
// thread.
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

    // Places a block's section in its place in the form, in place of the one made there.
    void addBlock(Block block, QWidget* section);
    // The blocks, in order (every one made now).
    QList<QWidget*> blocks() const;
    QWidget* block(Block block) const;
    SettingsSection* section(Block block) const;

    // Each section, made now if it was still to come.
    APIKeysSection* apiKeys() const;
    PastePermissionSection* pastePermission() const;
    ShortcutsSection* shortcuts() const;
    GeneralSection* general() const;
    QCheckBox* markdownSwitch() const;
    QCheckBox* autoEnhanceSwitch() const;
    LearningSection* learning() const;
    RetentionSection* retention() const;
    LanguageSection* language() const;
    SyncSection* sync() const;
    AboutSection* about() const;
    DiagnosticLogSection* diagnosticLog() const;

    // Reads every shown value from the stores again (the keys on a worker thread).
    void refresh();
    // Whether every block is on the form (the last ones come just after it first shows).
    bool isWhole() const { return m_toMake.empty(); }

    // The release notes, window-modal over the settings; "Fermer" closes them.
    void showWhatsNew();
    QDialog* whatsNewSheet() const { return m_whatsNew; }

Q_SIGNALS:
    // Every block is on the form.
    void becameWhole();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Maker {
        Block block;
        std::function<void()> make;
    };
    // The makers of every block, in the form's order.
    std::deque<Maker> makers(const AppEnvironment& environment, Platform platform);
    // Makes the blocks still to come up to and with `block`, now.
    void madeUpTo(Block block) const;
    // `section`, once its block is made.
    template <typename T>
    T* made(Block block, T* const& section) const
    {
        madeUpTo(block);
        return section;
    }
    // Makes the next block, and the one after at the next turn.
    void makeNext();
    void placeBlock(Block block, QWidget* section);
    // What the on-appear refresh reads again for one block.
    void refreshBlock(Block block);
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
    // The blocks still to be made, in the form's order; made (and placed) from a const call too.
    mutable std::deque<Maker> m_toMake;
    bool m_making = false;
    bool m_whole = false;
    bool m_appeared = false; // the form has come on screen (its first refresh is done)
};

} // namespace tirn
