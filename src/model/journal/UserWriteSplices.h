#pragma once

#include "model/journal/UserWriteFile.h"

#include <QString>

#include <map>
#include <vector>

namespace tirn {

// The long texts the journal's file of the user's writes holds whole, by record and column (its
// bases), so that the next values of those texts go into the file as their changes
// (`UserWriteFile::Splice`): a key typed into a long note writes the key and a few rows, not the
// note. A change that grows past a part of its text is written whole, as the next base. The
// journal's thread.
class UserWriteSplices {
public:
    // From this many characters a text is written as a change of its base.
    static constexpr qsizetype longText = 16 * 1024;
    // The most text of bases the store's file already holds that is kept (in memory and in the
    // journal's file) for the changes typed next.
    static constexpr qsizetype heldLength = 4 * 1024 * 1024;

    // The splices and bases of `change`, for the entries it adds.
    void plan(UserWriteFile::Change& change);
    // Whether the change planned last was written.
    void written(bool written);
    // Lets go of the bases the file needs no more: the store's file holds them (through
    // `applied`), no write of their record waits in `unapplied`, and newer such bases already
    // take up `heldLength` characters (those kept stay in the file, for the keys typed next).
    void forget(qint64 applied, const std::vector<UserWriteEntry>& unapplied);

private:
    struct Base {
        QString record; // `UserWrite::recordOf`
        qint64 sequence = 0;
        size_t position = 0;
        QString text;
    };
    std::map<QString, Base> m_bases;   // by record and column
    std::map<QString, Base> m_planned; // the bases the change in hand writes
};

} // namespace tirn
