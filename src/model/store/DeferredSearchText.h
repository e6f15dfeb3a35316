#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/store/StoreConfiguration.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QTimer>

#include <vector>

namespace tirn {

class ModelContainer;
class RecordType;
class SqliteDatabase;

// The search copies of long texts, brought up to date shortly after their save rather than
// within it. Folding a long note and indexing it again costs far more than the save itself,
// and typing saves at every keystroke: the save of a long searchable text leaves its folded
// copy as it was and notes the row in a table of the store file, in the save's transaction.
// Once saves of the store pause, the noted rows are folded and indexed in one transaction on
// a worker, with a connection of its own, while the container holds its saves; before
// anything searches the store, on the spot. A store opened with rows still noted (the program
// ended in between) brings them up to date at once.
class DeferredSearchText {
public:
    // Texts at least this long (in QString units) are folded after their save.
    static constexpr qsizetype minimumLength = 16 * 1024;
    // How long saves of a store must pause before its noted rows are folded.
    static constexpr int quietMs = 1000;

    static QString tableName() { return QStringLiteral("_DeferredSearchText"); }
    static bool defers(const SqlValue& text);

    explicit DeferredSearchText(ModelContainer& container);

    // Creates the table of a store file that is being prepared (inside its transaction).
    static Expected<void, StoreError> prepare(SqliteDatabase& db);
    // Inside a save's transaction: the folded copy of `column` of the row is out of date.
    static Expected<void, StoreError> note(SqliteDatabase& db, const RecordType& type, const QString& column,
                                           qint64 rowID);
    // Folds and indexes every noted row of the file, in a transaction of its own, or inside
    // the caller's when `ownTransaction` is false.
    static Expected<void, StoreError> refresh(SqliteDatabase& db, const StoreConfiguration& config,
                                              bool ownTransaction = true);

    // A save of the store noted rows: they are folded once saves pause.
    void noted(int storeIndex);
    // Before a search of the store: what this container noted is folded now (a fold under
    // way on the worker is waited for).
    Expected<void, StoreError> refreshBeforeSearch(int storeIndex);
    // Folds whatever is still noted (when the container closes).
    void refreshAll();

private:
    struct Failed {
        int index = 0; // the store's
        QString message;
    };
    void onQuiet();
    // The worker's fold ended: the saves held meanwhile are made, failed stores noted again.
    void workerFoldEnded();

    ModelContainer& m_container;
    QTimer m_quiet;
    std::vector<bool> m_noted; // by store index
    QThreadPool m_worker;
    // The stores whose fold on the worker failed.
    QFutureWatcher<std::vector<Failed>> m_workerFold;
    bool m_workerFolding = false;
    bool m_holding = false; // the fold holds the container's saves
};

} // namespace tirn
