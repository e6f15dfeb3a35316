/*
 * Fills a store with sample dictations, runs the real export over it and deletes the store's
 * files, so that only the document stays.
 */
#include "support/SampleDocument.h"

#include "backup/DataBackup.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/SampleDictations.h"

#include <QFile>

namespace tirn::bench {

bool writeSampleDocument(const QString& path, int count)
{
    auto opened = ModelStore::makeCloudContainer();
    if (!opened)
        return false;
    std::shared_ptr<ModelContainer> source = *opened;
    // Kept rather than returned at once, so that the store's files are removed after a failure
    // too. A failed insert skips the export.
    const bool written = insertSampleDictations(source->mainContext(), count)
        && test::await(DataBackup::exportToFile(*source, path)).has_value();
    // Copied because `source` is null after the reset, and the loop still needs the paths.
    const std::vector<StoreConfiguration> files = source->configurations();
    source.reset();
    for (const auto& config : files) {
        for (const QString& file : ModelContainer::storeFiles(config.filePath))
            QFile::remove(file);
    }
    return written;
}

} // namespace tirn::bench
