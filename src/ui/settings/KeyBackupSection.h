#pragma once

#include "ui/settings/KeyBackupSheet.h"
#include "ui/settings/SettingsSection.h"

#include <QMessageBox>
#include <QPointer>

#include <memory>

class QLabel;
class QPushButton;

namespace tirn {

class KeychainManager;
class ModelContext;
class SecretsBackupService;

// The password-sealed copy of the provider API keys: make it, bring it up to date with the
// remembered password, restore it onto this computer, change its password, delete it. The
// section owns a key-backup service of its own; the restore sheet gets another one. The
// deletion never touches the keys in the keyring. Main thread.
class KeyBackupSection : public SettingsSection {
    Q_OBJECT
public:
    // `keychain` and `context` must outlive the section.
    KeyBackupSection(KeychainManager& keychain, ModelContext* context, QWidget* parent = nullptr);
    ~KeyBackupSection() override;

    bool backupPresent() const;
    int revision() const { return m_revision; }

    // "Mettre à jour la sauvegarde": with the remembered password, else the back-up sheet.
    void updateBackup();
    // "Sauvegarde mise à jour ✓" for 2 s.
    void showUpdated();
    void reloadBackupState();
    void deleteBackupConfirmed();
    KeyBackupSheet* openSheet(KeyBackupSheet::Kind kind);

    QPushButton* backUpButton() const { return m_backUp; }
    QPushButton* restoreButton() const { return m_restore; }
    QPushButton* updateButton() const { return m_update; }
    QPushButton* changePasswordButton() const { return m_changePassword; }
    QPushButton* deleteButton() const { return m_delete; }
    QLabel* feedbackLabel() const { return m_feedback; }
    QLabel* dateLabel() const { return m_date; }
    KeyBackupSheet* sheet() const { return m_sheet; }
    QMessageBox* deleteDialog() const { return m_deleteDialog; }
    SecretsBackupService& service() const { return *m_service; }

Q_SIGNALS:
    // An update, a deletion or a sheet's closing has been taken into account.
    void stateReloaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();
    void showFeedback(const QString& text);
    void confirmDelete();

    KeychainManager& m_keychain;
    ModelContext* m_context;
    std::shared_ptr<SecretsBackupService> m_service;
    int m_revision = 0;
    QWidget* m_present = nullptr;
    QWidget* m_absent = nullptr;
    QLabel* m_saved = nullptr;
    bool m_folderShown = false;
    QLabel* m_date = nullptr;
    QPushButton* m_update = nullptr;
    QPushButton* m_restorePresent = nullptr;
    QPushButton* m_changePassword = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_backUp = nullptr;
    QPushButton* m_restore = nullptr;
    QLabel* m_feedback = nullptr;
    QPointer<KeyBackupSheet> m_sheet;
    QPointer<QMessageBox> m_deleteDialog;
};

} // namespace tirn
