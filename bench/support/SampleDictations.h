#pragma once

#include <QDateTime>
#include <QString>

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
// A long dictation as a real record holds it: 300 to `longest` characters of varied French,
// a third rewritten by the language model, one in four changed by the dictionary's
// replacements, with the stage texts the dictation road keeps (those that differ from the
// next stage's). Same `index`, same texts.
std::shared_ptr<Transcription> sampleLongDictation(int index, const QDateTime& now, int longest = 1200);
// A note's Markdown text of about `size` characters: a heading, then a line of French words
// with bold ones, again and again.
QString sampleNoteText(qsizetype size);
// An empty store in the single-file layout, its earlier files removed; nothing when it fails.
std::shared_ptr<ModelContainer> freshLegacyContainer();
// Inserts `count` of them and saves (in batches); false when a save failed.
bool insertSampleDictations(ModelContext& context, int count);
// The same with `sampleLongDictation`.
bool insertLongSampleDictations(ModelContext& context, int count, int longest = 1200);

} // namespace tirn::bench
