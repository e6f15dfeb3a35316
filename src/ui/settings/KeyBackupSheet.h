#pragma once

#include <QDialog>
#include <QList>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tirn {

class SecretsBackupService;

// The window-modal password sheets of the key backup: making (or replacing) the backup,
// restoring it onto this computer, and changing its password. Fields are compared exactly,
// nothing trimmed; the primary button stays disabled until they pass, and Return in the last
// field does what it does. A failure shows in red and keeps the fields; a success shows in
// green and closes the sheet 1.5 s later. Main thread.
class KeyBackupSheet : public QDialog {
    Q_OBJECT
public:
    enum class Kind { backUp, restore, changePassword };

    // The restore sheet is given a service of its own, configured as it opens.
    KeyBackupSheet(Kind kind, std::shared_ptr<SecretsBackupService> service, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QList<QLineEdit*> fields() const { return m_fields; }
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* messageLabel() const { return m_message; }
    bool success() const { return m_success; }

    // What the primary button does; nothing while the fields do not pass.
    void run();
    // Shows a run's outcome in green (and closes 1.5 s later), `text` or else the sheet's own
    // success text, or the failure's `text` in red.
    void showOutcome(bool success, const QString& text = {});

Q_SIGNALS:
    // A run ended, with its message shown.
    void ranOnce(bool success);

private:
    bool fieldsPass() const;
    // Makes the sheet exactly as tall as its texts need at its width.
    void fitHeight();

    Kind m_kind;
    std::shared_ptr<SecretsBackupService> m_service;
    QList<QLineEdit*> m_fields;
    QPushButton* m_primary = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_message = nullptr;
    bool m_success = false;
};

} // namespace tirn
