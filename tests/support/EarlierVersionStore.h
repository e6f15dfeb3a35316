#pragma once

#include "base/Expected.h"

#include <QString>

namespace tirn {
class ModelContainer;
} // namespace tirn

namespace tirn::test {

// The file of `container` that holds the dictations.
QString dictationStoreFile(const ModelContainer& container);
// Takes out of a closed store file what an earlier version did not keep for its dictations:
// the search copies of their text, its trigram index and the derived values, so that the next
// open finds the rows to bring in. The failed statement when it fails.
Expected<void, QString> removeSearchIndex(const QString& storeFile);
// Makes a closed store file as the version before this program's search rules left it: the
// search copies, their trigram indexes, triggers and indexes are those of the earlier rules'
// columns, holding the copies as they are now; this program's own are gone.
Expected<void, QString> foldUnderEarlierRules(const QString& storeFile);
// Makes a closed store file of notes as the version before long texts were kept in parts left
// it: every note's text (`longText`) and its folded copy in its row, no tables of parts.
Expected<void, QString> keepNotesInTheirRows(const QString& storeFile, const QString& longText);

} // namespace tirn::test
