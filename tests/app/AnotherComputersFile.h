#pragma once

// Another computer's whole-data file in the sync folder this computer has just chosen: a
// hundred thousand dictations, so that its first merge holds the store's write lock for a
// while, and whatever else that computer did (deletions, edits of notes).
#include "AppProcess.h"
#include "NoteTyping.h"
#include "StoredRecords.h"
#include "backup/BackupPayload.h"
#include "backup/DataBackup.h"
#include "base/Clock.h"
#include "base/SettingsSuite.h"
#include "base/SqliteDatabase.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

#include <gtest/gtest.h>

namespace tirn::test {

inline void putAnotherComputersFile(BackupPayload payload, int dictations = 100000)
{
    const QString root = QDir(TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
    const QString documents = QDir(root).filePath(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(documents));
    SettingsSuite::standard().setString(SyncFolder::rootKey, root);
    payload.app = QStringLiteral("Tirn");
    payload.exportedAt = Clock::now();
    const QDateTime when = Clock::now().addDays(-3);
    payload.transcriptions.reserve(size_t(dictations));
    for (int i = 0; i < dictations; ++i) {
        TranscriptionDTO dictation;
        dictation.id = QUuid::createUuid();
        dictation.text = QStringLiteral("dictée numéro %1 de l'autre ordinateur, assez longue pour compter").arg(i);
        dictation.createdAt = when.addSecs(i);
        dictation.duration = 2.5;
        dictation.modeName = QStringLiteral("Normal");
        dictation.transcriptionProvider = QStringLiteral("groq");
        dictation.transcriptionModel = QStringLiteral("whisper-large-v3-turbo");
        payload.transcriptions.push_back(std::move(dictation));
    }
    const auto data = DataBackup::encode(payload);
    ASSERT_TRUE(data.has_value());
    QJsonObject envelope;
    envelope.insert(QStringLiteral("data"), QJsonDocument::fromJson(*data).object());
    envelope.insert(QStringLiteral("deviceID"), QStringLiteral("11111111-2222-3333-4444-555555555555"));
    envelope.insert(QStringLiteral("schema"), 1);
    envelope.insert(QStringLiteral("updatedAt"), when.toString(Qt::ISODateWithMs));
    envelope.insert(QStringLiteral("version"), 3);
    QFile file(QDir(documents).filePath(SyncFolderDocuments::dataFileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(QJsonDocument(envelope).toJson(QJsonDocument::Compact)) > 0, true);
}

// Whether a writer holds the store file's write lock now (the merge's transaction).
inline bool theStoreIsHeld()
{
    return storeFileIsHeld(ModelStore::legacyStorePath());
}

// Whether the store stays held for a while: the merge's one transaction, not a short save.
inline bool theStoreStaysHeld()
{
    return storeFileStaysHeld(ModelStore::legacyStorePath());
}

// The program started on `display` with the first note open, once the first merge of that file
// holds the store: its main window, or nothing (the failure said).
inline std::optional<QString> openTheFirstNoteDuringTheMerge(AppProcess& app, const PrivateDisplay& display)
{
    using namespace std::chrono_literals;
    if (!display.isReady()) {
        ADD_FAILURE() << qPrintable(display.problem());
        return std::nullopt;
    }
    const std::optional<QString> window = startFocused(app, display);
    if (!window) {
        ADD_FAILURE() << "the main window is on screen; " << qPrintable(app.standardError());
        return std::nullopt;
    }
    if (!openTheFirstNote(display, *window))
        return std::nullopt;
    if (!spinUntil(theStoreStaysHeld, 60s)) {
        ADD_FAILURE() << "the merge holds the store";
        return std::nullopt;
    }
    return window;
}

} // namespace tirn::test
