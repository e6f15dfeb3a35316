#pragma once

#include "ui/settings/SettingsSection.h"

#include <QDateTime>
#include <QMetaObject>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tirn {

class CloudSyncStatus;

// How this computer's data travel to the user's other devices, in one of three variants: the
// whole-data document sync while the store has not moved to the mirrored store; a request to
// relaunch once the move completed during this run; the continuous mirror's status once a run
// opened the mirrored store. Every variant also shows the sync folder, which stands for the
// account, with a way to choose it or to forget it. Main thread.
class SyncSection : public SettingsSection {
    Q_OBJECT
public:
    enum class Variant { documentSync, relaunch, continuous };

    // The whole-data document sync this section drives and shows.
    struct DocumentSync {
        // Starts one pass, not awaited (a pass already under way makes it return at once).
        std::function<void()> syncNow;
        // What the last pass said, and when one last completed.
        std::function<QString()> lastMessage;
        std::function<std::optional<QDateTime>()> lastSyncedAt;
        // Calls `changed` on `context`'s thread whenever either of the two changes.
        std::function<QList<QMetaObject::Connection>(QObject* context, std::function<void()> changed)> observe;
    };

    struct Dependencies {
        DocumentSync documentSync;
        // Whether this run opened the mirrored store (fixed for the run).
        std::function<bool()> cloudKitStoreInUse;
        CloudSyncStatus* status = nullptr;
        // Starts the manual exchange of the settings mirror; `then` runs on this thread once it
        // has ended.
        std::function<void(std::function<void()> then)> syncSettingsNow;
        // Asks for a folder over `parent`, and returns at once; `chosen` runs once with it, or with
        // nothing when the user cancels, unless `parent` goes first.
        std::function<void(QWidget* parent, const QString& start, std::function<void(const QString&)> chosen)>
            chooseFolder;
    };

    // The variant for the stored migration flag and whether this run opened the mirrored store.
    static Variant variantFor(bool migrated, bool cloudKitStoreInUse);
    // A time of day with seconds, in the locale's digits, separators and 12- or 24-hour clock.
    static QString timeOfDay(const QLocale& locale, const QTime& time);

    explicit SyncSection(Dependencies dependencies, QWidget* parent = nullptr);

    // Chooses the variant again and shows the stored values.
    void rebuild();
    Variant variant() const { return m_variant; }

    // Document-sync variant only (null otherwise).
    QCheckBox* syncSwitch() const { return m_switch; }
    QPushButton* syncNowButton() const { return m_syncNow; }
    QLabel* stateLabel() const { return m_state; }
    // Null while no pass has completed.
    QLabel* lastSyncLabel() const { return m_lastSync; }
    // Every variant.
    QLabel* folderLabel() const { return m_folder; }
    QPushButton* chooseFolderButton() const { return m_choose; }
    QPushButton* forgetFolderButton() const { return m_forget; }

    void chooseFolder();
    void forgetFolder();
    void syncNow();

private:
    void clearRows();
    void buildDocumentSync();
    void buildRelaunch();
    void buildContinuous();
    void addFolderRow();
    void showFolder();
    void folderChanged();
    void showDocumentState();
    QWidget* labelledRow(const QString& label, QLabel* value);
    QWidget* symbolRow(const QString& symbol, const QString& text);

    Dependencies m_deps;
    Variant m_variant = Variant::documentSync;
    QList<QMetaObject::Connection> m_connections;
    QWidget* m_body = nullptr;
    QCheckBox* m_switch = nullptr;
    QPushButton* m_syncNow = nullptr;
    QLabel* m_state = nullptr;
    QWidget* m_lastSyncRow = nullptr;
    QLabel* m_lastSync = nullptr;
    QLabel* m_folder = nullptr;
    QPushButton* m_choose = nullptr;
    QPushButton* m_forget = nullptr;
};

} // namespace tirn
