#pragma once

#include "base/KeychainKey.h"

#include <QList>
#include <QMap>
#include <QWidget>

#include <array>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tirn {

class ActivitySpinner;
class KeychainManager;
class SecretsVault;

// The rows of the provider API keys: one masked field per provider, saving the filled ones
// into the keychain, checking each filled one with its provider, and the list of verdicts.
// The keyring is only reached off the main thread. Main thread.
class APIKeysSection : public QWidget {
    Q_OBJECT
public:
    struct Provider {
        const char* label; // the row's label
        KeychainKey key;
        const char* name; // the name in the verdict list
    };
    // The eight providers, in the order of the rows, of saving and of testing.
    static const std::array<Provider, 8>& providers();

    struct Verdict {
        QString text;
        bool ok = false;
        bool operator==(const Verdict&) const = default;
    };

    // `vault` saves the keys; `keychain` is read each time the section is refreshed. Both
    // outlive the section.
    APIKeysSection(SecretsVault& vault, KeychainManager& keychain, QWidget* parent = nullptr);

    // Puts each provider's stored key into its field, once read on a worker thread (the
    // empty text when there is none or it is not UTF-8). A field the user edits meanwhile
    // keeps the user's text.
    void refresh();
    // Stores the filled fields, trimmed; an emptied field keeps its stored key.
    void saveKeys();
    // Checks the filled fields, trimmed, one provider after the other.
    void testKeys();

    QLineEdit* field(KeychainKey key) const;
    QPushButton* saveButton() const { return m_save; }
    QPushButton* testButton() const { return m_test; }
    bool savedFeedback() const { return m_savedFeedback; }
    bool testingKeys() const { return m_testing; }
    // The red line naming the providers whose key the keyring refused; empty after a full save.
    QString saveFailure() const;
    // The verdicts as listed: by provider name.
    QList<std::pair<QString, Verdict>> verdicts() const;

Q_SIGNALS:
    // The fields hold what the keychain holds (after `refresh`).
    void refreshed();
    // A save came back from the keyring, whatever its outcome.
    void keysSaved();
    void testFinished();

private:
    QCoro::Task<> runRefresh();
    QCoro::Task<> runSave();
    QCoro::Task<> runTests();
    void setSavedFeedback(bool shown);
    void setTesting(bool testing);
    void setSaveFailure(const QString& text);
    void showVerdicts();

    SecretsVault& m_vault;
    KeychainManager& m_keychain;
    QList<QLineEdit*> m_fields; // in the order of `providers()`
    QPushButton* m_save = nullptr;
    QPushButton* m_test = nullptr;
    ActivitySpinner* m_spinner = nullptr;
    QWidget* m_savedLabel = nullptr;
    QLabel* m_failure = nullptr;
    QVBoxLayout* m_verdictRows = nullptr;
    bool m_savedFeedback = false;
    bool m_testing = false;
    QMap<QString, Verdict> m_verdicts; // sorted by name, as listed
};

} // namespace tirn
