/*
 * Opens the store with the clock held at importT0 and builds import entries whose fixed fields
 * leave a test to name the ids and dates it is about. A test writes through context(), imports
 * into that same context, then reads single records back with byID() and count(), or compares the
 * whole store with dump(). The first two go through the context; dump() reads the files from
 * another process, so it sees what was saved and not what is still pending.
 */
#pragma once

// The store and the entries the import tests build their documents of.
#include "backup/DataBackup.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "core/StatsSnapshot.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/PromptVersion.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/TransformationStat.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelStore.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace tirn::test {

inline const QDateTime importT0(QDate(2025, 3, 5), QTime(12, 0, 0), Qt::UTC);

class DataImportTest : public ::testing::Test {
protected:
    // The clock is set before the container opens, so a time read through Clock during the opening
    // is already importT0.
    void SetUp() override
    {
        WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
        Clock::setOverride([] { return importT0; });
        m_container = ModelStore::makeCloudContainer().value();
    }
    // The override is held by Clock, not by the fixture, so without this it would outlast the
    // test.
    void TearDown() override { Clock::clearOverride(); }

    ModelContext& context() { return m_container->mainContext(); }

    // Every file of the store as the sqlite3 shell prints it.
    QString dump()
    {
        // Files are joined in the order of configurations(), so two dumps of an unchanged store
        // compare equal. EXPECT stands here because ASSERT needs a function returning void.
        QString all;
        for (const auto& config : m_container->configurations()) {
            QProcess shell;
            shell.start(QStringLiteral("sqlite3"), {config.filePath, QStringLiteral(".dump")});
            EXPECT_TRUE(shell.waitForFinished(30000));
            all += QString::fromUtf8(shell.readAllStandardOutput());
        }
        return all;
    }

    template <typename T>
    qsizetype count()
    {
        return context().fetchCount<T>().value();
    }
    template <typename T>
    std::shared_ptr<T> byID(const QUuid& id)
    {
        // An id the store does not hold gives an empty pointer, which tests check with
        // EXPECT_FALSE.
        return context().fetchByID<T>(id);
    }

    std::shared_ptr<ModelContainer> m_container;
};

// updatedAt stays unset, so the import has to take createdAt for it.
inline PromptDTO promptEntry(const QUuid& id, const QString& name, const QDateTime& createdAt)
{
    PromptDTO e;
    e.id = id;
    e.name = name;
    e.prompt = QStringLiteral("Réécris « ceci »");
    e.createdAt = createdAt;
    e.sortOrder = 1;
    return e;
}

inline NoteDTO noteEntry(const QUuid& id, const QString& title, const QDateTime& updatedAt)
{
    NoteDTO e;
    e.id = id;
    e.title = title;
    e.content = QStringLiteral("contenu");
    e.createdAt = updatedAt.addDays(-1);
    e.updatedAt = updatedAt;
    return e;
}

// Icon colours and the sending flags stay unset, which lets a test see the defaults an import
// gives them.
inline ModeDTO modeEntry(const QUuid& id, const QDateTime& createdAt)
{
    ModeDTO e;
    e.id = id;
    e.name = QStringLiteral("Courriel");
    e.icon = QStringLiteral("envelope");
    e.transcriptionProviderRaw = QStringLiteral("groq");
    e.transcriptionModel = QStringLiteral("whisper-large-v3-turbo");
    e.aiProviderRaw = QStringLiteral("claude");
    e.aiModel = QStringLiteral("claude-haiku-4-5");
    e.promptTemplate = QStringLiteral("modèle");
    e.language = QStringLiteral("fr");
    e.createdAt = createdAt;
    return e;
}

inline TranscriptionDTO dictationEntry(const QUuid& id, const QDateTime& createdAt)
{
    TranscriptionDTO e;
    e.id = id;
    e.text = QStringLiteral("bonjour à tous");
    e.createdAt = createdAt;
    e.duration = 2;
    e.modeName = QStringLiteral("Normal");
    e.transcriptionProvider = QStringLiteral("groq");
    e.transcriptionModel = QStringLiteral("w");
    return e;
}

// The month is fixed at November 2024, so two entries differ by id and totals alone.
inline MonthlyBucketDTO monthEntry(const QUuid& id, qint64 count, qint64 words)
{
    MonthlyBucketDTO e;
    e.id = id;
    e.year = 2024;
    e.month = 11;
    e.count = count;
    e.words = words;
    e.updatedAt = importT0;
    return e;
}

} // namespace tirn::test
