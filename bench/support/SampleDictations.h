#pragma once

#include <QDateTime>

#include <memory>

namespace tirn {
class ModelContainer;
class ModelContext;
class Transcription;
} // namespace tirn

namespace tirn::bench {

// A dictation as a user's history holds them: a sentence or a few paragraphs of French, a
// third rewritten by a language model, stage timings and costs, dated within the three years
// before `now`, the older ones partly purged.
// The same `index` always gives the same record (but a fresh identifier).
std::shared_ptr<Transcription> sampleDictation(int index, const QDateTime& now);
// An empty store in the single-file layout, its earlier files removed; nothing when it fails.
std::shared_ptr<ModelContainer> freshLegacyContainer();
// Inserts `count` of them and saves (in batches); false when a save failed.
bool insertSampleDictations(ModelContext& context, int count);

} // namespace tirn::bench
