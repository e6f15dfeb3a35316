#pragma once

// Another computer's whole-data file in the sync folder this computer has just chosen: a
// hundred thousand dictations, so that its first merge holds the store's write lock for a
// while, and whatever else that computer did (deletions, edits of notes).
#include "backup/BackupPayload.h"
#include "backup/DataBackup.h"
#include "base/Clock.h"
#include "base/SettingsSuite.h"
#include "support/TestEnvironment.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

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

} // namespace tirn::test
