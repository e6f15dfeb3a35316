#pragma once

// What the journal of the user's writes keeps for one store file (`UserWriteJournal`): what
// goes to each of its threads, and how far each got. Its threads' files only.
#include "model/journal/UserWrite.h"
#include "model/journal/UserWriteFile.h"
#include "model/journal/UserWriteJournal.h"
#include "model/journal/UserWriteSplices.h"

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace tirn {

struct UserWriteJournal::Store {
    QString filePath;
    qint64 handed = 0; // the last number given (under the journal's mutex)
    // Under the journal's mutex.
    // One newest value per record, in both: a write of a record that waits there takes the
    // earlier writes of it in (see `PendingUserWrites::keepTheNewest`).
    std::vector<UserWriteEntry> toFile;
    std::vector<UserWriteEntry> toStore;
    qint64 waitingSince = 0;      // when the oldest of them was handed (steady clock, ms)
    qint64 handedAt = 0;          // when the newest was
    qint64 durable = 0;           // every entry up to it is in the journal's file
    bool diskRefusesFile = false; // its disk refuses the journal's file
    qint64 applied = 0;           // every entry up to it is in the store's file
    std::map<std::pair<qint64, size_t>, qint64> committed;
    // What the journal's thread learns from the others about the long texts (under the mutex):
    // the newest values of them the store's thread took, those the store's file did not keep,
    // and the texts the saving contexts read from the store's file.
    std::map<QString, UserWriteSplices::Taken> taken;
    std::map<QString, qint64> notKept;
    std::vector<StoredText> stored;
    bool leftJournalsWrote = false; // a journal of an ended run went into the store's file
    // The journal's thread only (or the caller's once the threads have ended).
    std::unique_ptr<UserWriteFile> file;
    // Journals of ended runs taken over, each holding its lock: their entries wait in `toStore`
    // under this journal's numbers, up to `through`, and each goes once the store's file holds
    // them; `ownThrough` in its own numbers. The store's thread only (or the caller's once the
    // threads have ended).
    struct TakenOver {
        UserWriteFile::Left left;
        qint64 through = 0;
        qint64 ownThrough = 0;
    };
    std::vector<TakenOver> takenOver;
    std::vector<UserWriteEntry> leftShown; // their writes, as the contexts show them (under the mutex)
    std::vector<UserWriteEntry> inFile;    // written there, not known to be in the store yet
    std::vector<UserWriteEntry::Fold> folds;
    UserWriteSplices splices; // what the long texts it takes are written as changes of
    qint64 dropped = 0;       // the entries up to it are gone from the file
    bool failing = false;

    // Whether the store's thread may take what waits for it: the journal's file holds all of it
    // (the store's file then never holds a key the journal's file missed, and what the journal's
    // thread writes next is made from what the store took), or its disk refuses the file.
    bool storeMayTake() const { return toStore.empty() || diskRefusesFile || toStore.back().sequence <= durable; }

    static qint64 steadyMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace tirn
