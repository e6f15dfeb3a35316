#pragma once

#include <QtGlobal>

namespace tirn {

// What an import created, kind by kind. Updates, back-fills, merges, deletions and skipped
// entries are not counted, nor tombstones, transformation statistics, aggregates or widget
// layouts.
struct ImportSummary {
    qint64 prompts = 0;
    qint64 modes = 0;
    qint64 notes = 0;
    qint64 dictionary = 0;
    qint64 transcriptions = 0;
    qint64 learning = 0;
    qint64 usage = 0;

    qint64 total() const { return prompts + modes + notes + dictionary + transcriptions + learning + usage; }
    bool operator==(const ImportSummary&) const = default;
};

} // namespace tirn
