#include "model/store/PassCheckpoints.h"

#include "base/PassPool.h"
#include "base/SqliteDatabase.h"
#include "model/store/ModelContainer.h"

#include <QThreadPool>

namespace tirn {

namespace {

// SQLite's own threshold, in pages of the log.
const QString automaticCheckpoints = QStringLiteral("PRAGMA wal_autocheckpoint=1000");

} // namespace

PassCheckpoints::PassCheckpoints(ModelContainer& container)
    : m_container(container), m_running(std::make_shared<std::atomic<bool>>(false))
{
    for (size_t i = 0; i < container.configurations().size(); ++i) {
        m_files << container.configuration(int(i)).filePath;
        (void)container.database(int(i)).query(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    }
}

PassCheckpoints::~PassCheckpoints()
{
    for (size_t i = 0; i < m_container.configurations().size(); ++i)
        (void)m_container.database(int(i)).query(automaticCheckpoints);
    if (m_saved)
        start();
}

void PassCheckpoints::afterSave()
{
    m_saved = true;
    start();
}

void PassCheckpoints::start()
{
    if (m_running->exchange(true))
        return;
    passPool().start([files = m_files, running = m_running] {
        // A passive checkpoint copies what no reader still needs and never waits for the
        // writer: the main thread's next commit goes on meanwhile. It copies seconds of a
        // whole history's pages at a time, below the window as the pass it follows.
        runBelowTheWindow();
        for (const QString& file : files)
            if (auto db = SqliteDatabase::open(file))
                (void)(*db)->query(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        running->store(false);
    });
}

} // namespace tirn
