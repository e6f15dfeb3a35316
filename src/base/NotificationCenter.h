#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace tirn {

// The application's one notification bus ("Tirn.CloudSettingsDidSync" and the rest). A post
// is delivered synchronously to observers on the posting thread, and queued to observers
// that live on another thread.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter& instance();

    void post(const QString& name, const QVariantMap& payload = {});

    // Names used across subsystems.
    static inline const QString cloudSettingsDidSync = QStringLiteral("Tirn.CloudSettingsDidSync");
    static inline const QString cloudKitImportSucceeded = QStringLiteral("Tirn.CloudKitImportSucceeded");
    static inline const QString iCloudSyncDidApplyRemoteData = QStringLiteral("Tirn.ICloudSyncDidApplyRemoteData");
    static inline const QString cloudMigrationFinished = QStringLiteral("Tirn.CloudMigrationFinished");
    static inline const QString secretsKeysRestored = QStringLiteral("Tirn.SecretsKeysRestored");
    static inline const QString leaderboardRankDidImprove = QStringLiteral("tirn.leaderboardRankDidImprove");
    static inline const QString dictatedWordsBestDidRise = QStringLiteral("tirn.dictatedWordsBestDidRise");
    // The launch found what earlier runs left undone of the user's data (`LaunchFindings`).
    static inline const QString launchFindingsAdded = QStringLiteral("Tirn.LaunchFindingsAdded");
    // A settings suite was written (payload: "file", "key").
    static inline const QString settingsDidChange = QStringLiteral("Tirn.SettingsDidChange");

Q_SIGNALS:
    void posted(const QString& name, const QVariantMap& payload);

private:
    NotificationCenter() = default;
};

} // namespace tirn
