#pragma once

#include "backup/DataBackup.h"
#include "backup/DocumentSync.h"
#include "backup/SyncEnvelope.h"
#include "base/Clock.h"
#include "base/NotificationCenter.h"
#include "base/SettingsSuite.h"
#include "model/Note.h"
#include "model/SyncEditable.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "sync/ComputerProcess.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include <gtest/gtest.h>

namespace tirn::test {

// One computer's document sync over the sync folder of the test's root: its older store,
// the controller and the pass, and what the pass showed and announced.
struct SyncComputer {
    SyncComputer(SecretsBackupService* backup = nullptr)
        : container(*ModelStore::makeLegacyContainer()), pass(controller, backup, DocumentSync::Hooks{})
    {
        controller.setContext(&container->mainContext());
        pass.install();
        QObject::connect(&controller, &SyncFolderDocuments::lastMessageChanged, &controller,
                         [this] { messages << controller.lastMessage(); });
        QObject::connect(&NotificationCenter::instance(), &NotificationCenter::posted, &controller,
                         [this](const QString& name, const QVariantMap&) {
                             if (name == NotificationCenter::iCloudSyncDidApplyRemoteData)
                                 ++remoteApplied;
                             if (name == NotificationCenter::secretsKeysRestored)
                                 ++keysRestored;
                         });
    }

    void syncNow() { await(controller.syncNow()); }
    ModelContext& context() { return container->mainContext(); }

    void addNote(const QString& title)
    {
        auto note = std::make_shared<Note>(title, QStringLiteral("contenu de ") + title, false);
        context().insert(note);
        ASSERT_TRUE(context().save().has_value());
    }
    // A dictation of this month: the document's statistics count it.
    void addDictation(const QString& text)
    {
        auto dictation = std::make_shared<Transcription>(text, 2.5, QStringLiteral("Normal"), QStringLiteral("groq"),
                                                         QStringLiteral("whisper-large-v3-turbo"), false);
        context().insert(dictation);
        ASSERT_TRUE(context().save().has_value());
    }
    QStringList noteTitles()
    {
        QStringList titles;
        for (const auto& note : context().fetchOrNone<Note>())
            titles << note->title;
        titles.sort();
        return titles;
    }

    std::shared_ptr<ModelContainer> container;
    SyncFolderDocuments controller;
    DocumentSync pass;
    QStringList messages;
    int remoteApplied = 0;
    int keysRestored = 0;
};

// This process as another computer, a child step of a document sync test: its data folders and
// the sync folder it was told; what it was told in TIRN_MIRROR_TITLE, split at '|'.
inline QStringList becomeDocumentSyncChild()
{
    becomeComputer(qEnvironmentVariable("TIRN_MIRROR_ROOT"));
    SettingsSuite::standard().setString(SyncFolder::rootKey, qEnvironmentVariable("TIRN_MIRROR_SYNC"));
    return qEnvironmentVariable("TIRN_MIRROR_TITLE").split(QLatin1Char('|'));
}

// The user edits a note's text on this computer; no pass.
inline void editSyncedNote(ModelContext& context, const QUuid& id, const QString& content)
{
    auto note = context.fetchByID<Note>(id);
    ASSERT_TRUE(note);
    note->content = content;
    markEdited(*note);
    ASSERT_TRUE(context.save().has_value());
}

inline QString syncDocuments()
{
    return QDir(*SyncFolder::standard().root()).filePath(QStringLiteral("Documents"));
}
inline QString syncDataPath()
{
    return QDir(syncDocuments()).filePath(SyncFolderDocuments::dataFileName);
}

inline QString chooseDocumentSyncFolder()
{
    const QString root = QDir(TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
    QDir().mkpath(root);
    SettingsSuite::standard().setString(SyncFolder::rootKey, root);
    return root;
}

inline QByteArray syncFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void putSyncFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A note of the exchange document, dated `at`.
inline NoteDTO syncNote(const QString& title, const QString& content, const QDateTime& at)
{
    NoteDTO note;
    note.id = QUuid::createUuid();
    note.title = title;
    note.content = content;
    note.createdAt = note.updatedAt = at;
    return note;
}

// A whole-data file as another computer writes it, holding notes of the given titles.
inline QByteArray envelopeWithNotes(qint64 version, const QStringList& titles)
{
    BackupPayload payload;
    payload.app = QStringLiteral("Tirn");
    payload.exportedAt = Clock::now();
    const QDateTime when = QDateTime::fromString(QStringLiteral("2026-11-02T10:00:00.000Z"), Qt::ISODateWithMs);
    for (const QString& title : titles) {
        NoteDTO note;
        note.id = QUuid::createUuid();
        note.title = title;
        note.content = QStringLiteral("contenu de ") + title;
        note.createdAt = when;
        note.updatedAt = when;
        payload.notes.push_back(note);
    }
    QJsonObject envelope;
    envelope.insert(QStringLiteral("data"), QJsonDocument::fromJson(*DataBackup::encode(payload)).object());
    envelope.insert(QStringLiteral("deviceID"), QStringLiteral("11111111-2222-3333-4444-555555555555"));
    envelope.insert(QStringLiteral("schema"), 1);
    envelope.insert(QStringLiteral("updatedAt"), QStringLiteral("2026-11-02T10:00:00.000Z"));
    envelope.insert(QStringLiteral("version"), version);
    return QJsonDocument(envelope).toJson();
}

// Computers on the older store whose clocks run apart, each a child process with data folders of
// its own under the test's root: a step runs at a real time the test sets (seconds from its
// start), the child's clock reading it (TIRN_TEST_CLOCK_MS) moved by the computer's skew.
class SkewedDocumentComputers : public ::testing::Test {
public:
    static constexpr const char* clockVariable = "TIRN_TEST_CLOCK_MS";
    // In the child of a step: its clock reads the time it was told, going on from there.
    static void takeTheStepsClock()
    {
        const qint64 startMs = qEnvironmentVariable(clockVariable).toLongLong();
        QElapsedTimer running;
        running.start();
        Clock::setOverride(
            [startMs, running] { return QDateTime::fromMSecsSinceEpoch(startMs + running.elapsed(), Qt::UTC); });
    }

protected:
    struct Computer {
        QString root;
        qint64 skewMs = 0;
    };

    void SetUp() override { m_syncRoot = chooseDocumentSyncFolder(); }
    void TearDown() override { qunsetenv(clockVariable); }

    Computer computer(const QString& name, qint64 skewMs) const
    {
        return {QDir(TestEnvironment::root()).filePath(name), skewMs};
    }
    // The child test `childTest` run as `c` at the real time `second`, told `role` and `told`:
    // its exit code.
    int runAt(const Computer& c, qint64 second, const QString& childTest, const QString& role, const QString& told)
    {
        qputenv(clockVariable, QByteArray::number(m_startMs + second * 1000 + c.skewMs));
        const int code = runChild(childTest, role, c.root, m_syncRoot, told);
        qunsetenv(clockVariable);
        return code;
    }

    const qint64 m_startMs = QDateTime::currentMSecsSinceEpoch();
    QString m_syncRoot;
};

inline QJsonObject syncEnvelopeJson(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

inline qint64 syncStoredVersion()
{
    return SettingsSuite::standard().integer(DocumentSync::versionKey).value_or(0);
}
inline QString syncStoredDigest()
{
    return SettingsSuite::standard().string(DocumentSync::digestKey).value_or(QString());
}

} // namespace tirn::test
