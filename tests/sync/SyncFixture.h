/*
 * Lets one test process play several computers, each with its own store file and CloudMirror,
 * joined by one sync folder named in the standard settings. The folder has to be chosen before a
 * device can reach it, and a device normally starts its mirror and waits for it while being built.
 * Tests save through a device's context, then run the mirror until it is idle and look at the
 * store, the folder or the gathered events.
 */
#pragma once

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/SettingsSuite.h"
#include "base/SqliteDatabase.h"
#include "model/Note.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "model/store/SqliteChangeJournal.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "sync/CloudMirror.h"
#include "sync/SyncFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace tirn::test {

// The sync folder every device of a test shares, chosen in the standard settings.
inline QString chooseSyncFolder()
{
    const QString root = QDir(TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
    QDir().mkpath(root);
    SettingsSuite::standard().setString(SyncFolder::rootKey, root);
    return root;
}

// A failed open is recorded as a test failure and gives null. EXPECT is used because ASSERT cannot
// leave a function that returns a value.
inline std::shared_ptr<ModelContainer> openCloudStore(const QString& path)
{
    StoreConfiguration cloud{QString::fromLatin1(ModelStore::cloudConfigurationName), path, ModelStore::syncedModels(),
                             std::make_shared<SqliteChangeJournal>()};
    auto container = ModelContainer::open({std::move(cloud)});
    EXPECT_TRUE(container.has_value());
    return container ? *container : nullptr;
}

inline CloudMirror::Timing fastTiming()
{
    using namespace std::chrono_literals;
    return {50ms, 3600s, 50ms};
}

// One computer of a test: its own store file and device identifier (a new one unless given),
// on the shared folder.
struct MirroredDevice {
    // Giving the same name and deviceID again reopens the same store file as the same device.
    explicit MirroredDevice(const QString& name, bool startNow = true, const QString& deviceID = {})
        : id(deviceID.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : deviceID),
          storePath(QDir(AppPaths::appSupportDir()).filePath(name + QStringLiteral("/tirn-cloudkit.store"))),
          container(openCloudStore(storePath)),
          mirror(std::make_unique<CloudMirror>(*container, SyncFolder::standard(), id, fastTiming()))
    {
        // Connected before start, so the events of the first run are gathered too. The handler
        // keeps this, so a device must stay where it was built.
        QObject::connect(mirror.get(), &CloudMirror::eventChanged, mirror.get(),
                         [this](const MirroringEvent& e) { events.push_back(e); });
        if (startNow) {
            mirror->start();
            settle();
        }
    }

    ModelContext& context() { return container->mainContext(); }
    bool settle()
    {
        return spinUntil([this] { return mirror->isIdle(); }, std::chrono::seconds(30));
    }
    // The result of settle is not passed on; a test that must know calls settle itself.
    void sync()
    {
        mirror->requestImport();
        mirror->requestExport();
        settle();
    }
    // Ended events of a kind.
    std::vector<MirroringEvent> ended(int kind) const
    {
        std::vector<MirroringEvent> found;
        for (const auto& e : events)
            if (e.type == kind && e.hasEnded())
                found.push_back(e);
        return found;
    }
    // Reads the store file through a connection of its own, so it sees only what was committed.
    // The query must give an integer in its first column; -1 means it failed or found no row.
    qint64 count(const QString& sql, const std::vector<SqlValue>& values = {}) const
    {
        auto db = SqliteDatabase::open(storePath);
        auto rows = (*db)->query(sql, values);
        EXPECT_TRUE(rows.has_value());
        return rows && !rows->empty() ? std::get<qint64>(rows->front().front()) : -1;
    }
    QString folder() const { return QDir(SyncFolder::standard().mirrorDir()).filePath(id); }

    // Members are initialised in this order: the container needs storePath, and the mirror needs
    // the container and id. Destruction runs backwards, so the mirror goes before the container.
    QString id;
    QString storePath;
    std::shared_ptr<ModelContainer> container;
    std::unique_ptr<CloudMirror> mirror;
    std::vector<MirroringEvent> events;
};

// The folder of this computer is out of reach: what it saves waits.
inline void goOffline(MirroredDevice& device)
{
    device.mirror->setPaused(true);
}

// Its folder is back: it takes in what came meanwhile, then sends what waited.
inline void comeBack(MirroredDevice& device)
{
    // Both requests are made while the mirror is still paused, so they are in place when the pause
    // ends.
    device.mirror->requestImport();
    device.mirror->requestExport();
    device.mirror->setPaused(false);
    ASSERT_TRUE(device.settle());
}

// The user edits a note's text on this computer.
inline void editNote(MirroredDevice& device, const QUuid& id, const QString& content)
{
    auto note = device.context().fetchByID<Note>(id);
    ASSERT_TRUE(note);
    note->content = content;
    note->updatedAt = Clock::now();
    ASSERT_TRUE(device.context().save().has_value());
}

inline std::shared_ptr<Note> saveNote(ModelContext& context, const QString& title,
                                      const QUuid& id = QUuid::createUuid())
{
    auto note = std::make_shared<Note>(title, QStringLiteral("contenu de ") + title, false);
    note->id = id;
    context.insert(note);
    EXPECT_TRUE(context.save().has_value());
    return note;
}

// The same spelling as a generated device identifier: no braces, capital letters. QUuid itself
// writes small ones.
inline QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace tirn::test
