#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/store/ModelContainer.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tirn {

class ModelContainer;
class RecordType;

// Which record types the store holds, in which files, and how a container over them is
// opened. It decides nothing about which store a run uses (see `openChosen`).
//
// The synced store: "tirn-cloudkit.store" (the eleven synced types, with a change
// journal for the mirroring pass) and "tirn-local.store" (prompt versions and the key
// backup, never mirrored). The older store: every type in "default.store".
class ModelStore {
public:
    static constexpr const char* cloudConfigurationName = "tirn-cloud";
    static constexpr const char* localConfigurationName = "tirn-local";
    static constexpr const char* cloudStoreFileName = "tirn-cloudkit.store";
    static constexpr const char* localStoreFileName = "tirn-local.store";
    static constexpr const char* legacyStoreFileName = "default.store";
    static constexpr const char* cloudContainerIdentifier = "iCloud.com.quinlox.Murmelbrook";
    static QString schemaVersion() { return QStringLiteral("1.0.0"); }

    static const std::vector<const RecordType*>& syncedModels();
    static const std::vector<const RecordType*>& localModels();
    static const std::vector<const RecordType*>& allModels(); // synced then local
    // The types the all-time totals and the statistics are made of (dictations, usage
    // records and their aggregates): a change to one of them changes the figures.
    static const QStringList& countedTypeNames();

    // The store folder, created when missing.
    static Expected<QString, StoreError> storeDirectory();
    static Expected<std::shared_ptr<ModelContainer>, StoreError> makeCloudContainer(
        ModelContainer::WhileHeld whileHeld = ModelContainer::WhileHeld::wait);
    static Expected<std::shared_ptr<ModelContainer>, StoreError> makeLegacyContainer(
        ModelContainer::WhileHeld whileHeld = ModelContainer::WhileHeld::wait);

    // Whether older data may still be there: the older store's file, or a write-ahead log
    // beside it that still holds committed pages (a "-shm" file alone holds none).
    static bool legacyStoreExists();
    static QString legacyStorePath();
    // The older store's file with its "-wal" and "-shm" companions (and external data): a
    // copy or a removal handles them together.
    static QStringList legacyStoreFiles();

    // The run's store: reads "murmelbrook.cloudkit.migrated" from the application-group
    // settings and opens the synced store when it holds true, else the older one
    // (also when the group settings cannot be used). Never falls back from one to the
    // other and never recreates a file it cannot open.
    static Expected<std::shared_ptr<ModelContainer>, StoreError> openChosen(
        bool* migrated = nullptr, ModelContainer::WhileHeld whileHeld = ModelContainer::WhileHeld::wait);

    // The process-wide container, opened on first use and kept for the run; the user's writes go
    // through its journal (`ModelContainer::keepUserWrites`). Another program that holds the
    // store's write lock meanwhile does not keep it from opening: it is read meanwhile, and
    // prepared once the lock goes. A store that cannot be opened ends the program with "Tirn ne
    // peut pas ouvrir ses données : " and the error (`fatalMessage`).
    static ModelContainer& shared();
    // The same container, or the error that kept it from opening (the next call tries again).
    static Expected<ModelContainer*, StoreError> openShared();
    // Closes that container at the end of the run, once nothing holds its contexts any more:
    // nothing of the store runs after main has returned (the records' descriptions are gone
    // by then). What its journal holds that the files do not stays there for the next open.
    static void closeShared();
    // Whether the run uses the synced store (remembered at the first `shared`).
    static bool sharedIsMigrated();

    static QString fatalMessage(const StoreError& error);
};

} // namespace tirn
