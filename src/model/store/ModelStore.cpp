/*
 * Assigns the record types to store files, opens containers over those files and keeps the one
 * container the process shares. The migrated setting, read by openChosen, decides between two
 * files (synced types with a change journal, local types without) and the single older file with
 * every type. openShared keeps the opened container in a static SharedStore, and shared and
 * sharedIsMigrated both go through it. Closing is final: after closeShared, openShared answers
 * with an error instead of opening again.
 */
#include "model/store/ModelStore.h"

#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/SettingsSuite.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/KeyBackup.h"
#include "model/LearningSuggestion.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/PromptVersion.h"
#include "model/SharedDefaultsKey.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/TransformationStat.h"
#include "model/store/ModelContainer.h"
#include "model/store/SqliteChangeJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace tirn {

namespace {

QString fileIn(const QString& folder, const char* name)
{
    return QDir(folder).filePath(QString::fromLatin1(name));
}

struct SharedStore {
    std::shared_ptr<ModelContainer> container;
    // Filled in by openChosen and kept when the container goes, so it can still be asked after
    // closing.
    bool migrated = false;
    bool closed = false; // the run has ended: it is not opened again
};

SharedStore& sharedStore()
{
    // The records' descriptions and the log are made first, so that they go last: a store still
    // open when the process's statics go (a test's, which never closes it, its journal's thread
    // still writing what an ended run left and logging it) never outlives them.
    (void)ModelStore::allModels();
    debugLogMadeFirst();
    // C++ destroys function statics in the reverse of the order in which they were completed, so
    // the two calls above must stay ahead of this line.
    static SharedStore store;
    return store;
}

} // namespace

// A type's list decides its file once migrated; moving it to localModels changes where it is
// looked for, but nothing here moves its rows.
const std::vector<const RecordType*>& ModelStore::syncedModels()
{
    static const std::vector<const RecordType*> models{
        &TranscriptionMode::recordType(),  &Note::recordType(),
        &PromptPreset::recordType(),       &Transcription::recordType(),
        &DictionaryEntry::recordType(),    &LearningSuggestion::recordType(),
        &APIUsageRecord::recordType(),     &DeletionTombstone::recordType(),
        &TransformationStat::recordType(), &MonthlyStatsBucket::recordType(),
        &DailyUsageBucket::recordType(),
    };
    return models;
}

const std::vector<const RecordType*>& ModelStore::localModels()
{
    static const std::vector<const RecordType*> models{
        &PromptVersion::recordType(),
        &KeyBackup::recordType(),
    };
    return models;
}

const QStringList& ModelStore::countedTypeNames()
{
    static const QStringList names{Transcription::recordType().name(), APIUsageRecord::recordType().name(),
                                   MonthlyStatsBucket::recordType().name(), DailyUsageBucket::recordType().name()};
    return names;
}

const std::vector<const RecordType*>& ModelStore::allModels()
{
    // Eleven synced and two local types make thirteen; a type added to either list reaches the
    // older store's container through this one.
    static const std::vector<const RecordType*> models = [] {
        std::vector<const RecordType*> all = syncedModels();
        all.insert(all.end(), localModels().begin(), localModels().end());
        return all;
    }();
    return models;
}

Expected<QString, StoreError> ModelStore::storeDirectory()
{
    const QString folder = AppPaths::appSupportDir();
    if (!AppPaths::ensureDir(folder))
        return unexpected(StoreError{StoreError::Code::fileFailed, 0,
                                     QStringLiteral("le dossier des données ne peut pas être créé")});
    return folder;
}

Expected<std::shared_ptr<ModelContainer>, StoreError> ModelStore::makeCloudContainer(
    ModelContainer::WhileHeld whileHeld)
{
    auto folder = storeDirectory();
    if (!folder)
        return unexpected(folder.error());

    StoreConfiguration cloud;
    cloud.name = QString::fromLatin1(cloudConfigurationName);
    cloud.filePath = fileIn(*folder, cloudStoreFileName);
    cloud.types = syncedModels();
    // Everything saved here is to be mirrored; the journal keeps it until the pass has.
    cloud.journal = std::make_shared<SqliteChangeJournal>();

    // This configuration gets no journal, so saves to its file are not kept for the mirroring
    // pass.
    StoreConfiguration local;
    local.name = QString::fromLatin1(localConfigurationName);
    local.filePath = fileIn(*folder, localStoreFileName);
    local.types = localModels();

    return ModelContainer::open({std::move(cloud), std::move(local)}, whileHeld);
}

Expected<std::shared_ptr<ModelContainer>, StoreError> ModelStore::makeLegacyContainer(
    ModelContainer::WhileHeld whileHeld)
{
    // Only to make sure the folder is there; the container reports its own failure.
    AppPaths::ensureDir(AppPaths::appSupportDir());
    StoreConfiguration legacy;
    legacy.filePath = legacyStorePath();
    legacy.types = allModels();
    return ModelContainer::open({std::move(legacy)}, whileHeld);
}

QString ModelStore::legacyStorePath()
{
    return fileIn(AppPaths::appSupportDir(), legacyStoreFileName);
}

QStringList ModelStore::legacyStoreFiles()
{
    return ModelContainer::storeFiles(legacyStorePath());
}

bool ModelStore::legacyStoreExists()
{
    const QString path = legacyStorePath();
    if (QFileInfo(path).isFile())
        return true;
    // Committed transactions not yet checkpointed live in the log only.
    const QFileInfo wal(path + QStringLiteral("-wal"));
    // With the main file gone, an empty log gives false and a log of any other size gives true.
    return wal.isFile() && wal.size() > 0;
}

Expected<std::shared_ptr<ModelContainer>, StoreError> ModelStore::openChosen(bool* migratedOut,
                                                                             ModelContainer::WhileHeld whileHeld)
{
    bool migrated = false;
    if (const auto group = SettingsSuite::group())
        migrated = group->boolean(shared_defaults_key::rawValue(SharedDefaultsKey::cloudKitMigrated)).value_or(false);
    // Set before opening, so the caller learns which store was chosen even when opening it fails.
    if (migratedOut)
        *migratedOut = migrated;
    return migrated ? makeCloudContainer(whileHeld) : makeLegacyContainer(whileHeld);
}

QString ModelStore::fatalMessage(const StoreError& error)
{
    return L("Tirn ne peut pas ouvrir ses données : ") + error.localizedDescription();
}

Expected<ModelContainer*, StoreError> ModelStore::openShared()
{
    SharedStore& store = sharedStore();
    if (store.closed)
        return unexpected(StoreError{StoreError::Code::openFailed, 0, QStringLiteral("the run has ended")});
    if (!store.container) {
        // A failure leaves the container empty and `closed` false, so the next call reads the
        // setting and tries again.
        auto opened = openChosen(&store.migrated, ModelContainer::WhileHeld::readMeanwhile);
        if (!opened)
            return unexpected(opened.error());
        store.container = std::move(*opened);
        // Done once, before any caller is given the container.
        store.container->keepUserWrites();
    }
    return store.container.get();
}

// The flag goes up first: a call to openShared while the container is being destroyed then gets an
// error rather than a second container. Pointers and references given out earlier do not keep it
// alive.
void ModelStore::closeShared()
{
    sharedStore().closed = true;
    sharedStore().container.reset();
}

// After closeShared this ends the program too, since openShared then answers with an error.
ModelContainer& ModelStore::shared()
{
    auto opened = openShared();
    if (!opened)
        qFatal("%s", qUtf8Printable(fatalMessage(opened.error())));
    return **opened;
}

bool ModelStore::sharedIsMigrated()
{
    // The choice is known only once an opening has been tried, so this opens the store if needed.
    // After closing, shared() would end the program; the remembered value is returned instead, or
    // false if no opening was ever tried.
    if (!sharedStore().closed)
        shared();
    return sharedStore().migrated;
}

} // namespace tirn
