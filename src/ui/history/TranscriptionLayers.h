#pragma once

#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace tirn {

class Transcription;

// The text layers a dictation keeps, as the detail pane offers them.
enum class TranscriptionLayer { final, raw, replaced };

// What the detail pane reads from a dictation (its layers, word count, timing and cost
// line) and the hand correction it writes.
class TranscriptionLayers {
public:
    static QString rawValue(TranscriptionLayer layer);
    static QString title(TranscriptionLayer layer);
    // The final text, then the recognised text and the text after the dictionary's
    // replacements when they differ from the layer before them.
    static std::vector<TranscriptionLayer> available(const Transcription& dictation);
    static QString text(const Transcription& dictation, TranscriptionLayer layer);
    static qint64 wordCount(const Transcription& dictation);
    // "Transcription : 1,2 s · IA : 0,8 s · Coût : …", or nothing when there is nothing to say.
    static std::optional<QString> costSummary(const Transcription& dictation, const QLocale& locale = QLocale());
    // One fractional digit in the locale's form, then " s".
    static QString seconds(double value, const QLocale& locale);

    // Makes `draft` the final text, the earlier layers frozen first, the correction kept for
    // the learning analysis; false, and nothing written, when the draft is the text already.
    // The caller saves.
    static bool applyCorrection(Transcription& dictation, const QString& draft);
};

} // namespace tirn
