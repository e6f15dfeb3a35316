/*
 * Turns a dictation into what a detail view shows: the text of each layer, the layers worth
 * offering, a word count and one line of timings and cost. The functions hold no state and work
 * only on the dictation passed in. All but applyCorrection take it as const; that one changes the
 * dictation in memory and leaves saving to its caller.
 */
#include "ui/history/TranscriptionLayers.h"

#include "base/TextCounting.h"
#include "core/APIPricing.h"
#include "model/Transcription.h"

#include <QStringList>

namespace tirn {

QString TranscriptionLayers::rawValue(TranscriptionLayer layer)
{
    switch (layer) {
    case TranscriptionLayer::final:
        return QStringLiteral("final");
    case TranscriptionLayer::raw:
        return QStringLiteral("raw");
    case TranscriptionLayer::replaced:
        return QStringLiteral("replaced");
    }
    // Reached only by a value outside the enumerators. With no default case, the compiler can warn
    // when a new layer is left out of the switch.
    return {};
}

QString TranscriptionLayers::title(TranscriptionLayer layer)
{
    switch (layer) {
    case TranscriptionLayer::final:
        return QStringLiteral("Texte final");
    case TranscriptionLayer::raw:
        return QStringLiteral("Brut (Whisper)");
    case TranscriptionLayer::replaced:
        return QStringLiteral("Après dictionnaire");
    }
    return {};
}

std::vector<TranscriptionLayer> TranscriptionLayers::available(const Transcription& dictation)
{
    std::vector<TranscriptionLayer> layers{TranscriptionLayer::final};
    const QString recognised = dictation.originalText();
    // Each later layer is compared with the recognised text. Recognised "bonjour", replaced
    // "Bonjour" and final "Bonjour." give all three; when no replaced text is stored, value_or
    // falls back to the recognised one and that layer is not offered.
    if (recognised != dictation.text)
        layers.push_back(TranscriptionLayer::raw);
    if (dictation.afterReplacementsText.value_or(recognised) != recognised)
        layers.push_back(TranscriptionLayer::replaced);
    return layers;
}

QString TranscriptionLayers::text(const Transcription& dictation, TranscriptionLayer layer)
{
    switch (layer) {
    case TranscriptionLayer::final:
        return dictation.text;
    case TranscriptionLayer::raw:
        return dictation.originalText();
    case TranscriptionLayer::replaced:
        // Falls back to the recognised text, so a layer that available() leaves out can still be
        // asked for.
        return dictation.afterReplacementsText.value_or(dictation.originalText());
    }
    return dictation.text;
}

qint64 TranscriptionLayers::wordCount(const Transcription& dictation)
{
    // Counted again from the spoken text, not read from the counts a purge freezes.
    return text_counting::words(dictation.spokenText());
}

QString TranscriptionLayers::seconds(double value, const QLocale& locale)
{
    // Rounds to one digit: 0.04 gives "0,0 s" in a French locale.
    return locale.toString(value, 'f', 1) + QStringLiteral(" s");
}

std::optional<QString> TranscriptionLayers::costSummary(const Transcription& dictation, const QLocale& locale)
{
    QStringList parts;
    if (dictation.transcriptionSeconds)
        parts << QStringLiteral("Transcription : ") + seconds(*dictation.transcriptionSeconds, locale);
    if (dictation.aiSeconds) {
        QString part = QStringLiteral("IA : ") + seconds(*dictation.aiSeconds, locale);
        if (!dictation.enhancedByAI)
            part += QStringLiteral(" (sans effet)");
        parts << part;
    }
    // Holds only when no transcription cost is recorded, so a recorded cost, even zero, takes
    // precedence.
    const bool unknownRate =
        !dictation.transcriptionCostUSD && APIPricing::isFreeTranscriptionModel(dictation.transcriptionModel);
    if (!dictation.transcriptionCostUSD && !dictation.aiCostUSD) {
        if (unknownRate)
            parts << QStringLiteral("Coût : tarif inconnu");
    } else {
        // One recorded cost is enough to get here; the absent one counts as 0, and the suffix
        // below says when the sum leaves out the transcription.
        QString part = QStringLiteral("Coût : ")
            + APIPricing::formatCAD(dictation.transcriptionCostUSD.value_or(0) + dictation.aiCostUSD.value_or(0));
        if (unknownRate)
            part += QStringLiteral(" + transcription au tarif inconnu");
        parts << part;
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

bool TranscriptionLayers::applyCorrection(Transcription& dictation, const QString& draft)
{
    if (draft == dictation.text)
        return false;
    // Must run before text is overwritten: afterwards the previous final text is gone and only the
    // draft could be read.
    dictation.backfillStageTexts();
    dictation.userEditedText = draft;
    dictation.text = draft;
    // An analysis made before this point did not see the new correction, so its mark is cleared.
    dictation.analyzedAt.reset();
    return true;
}

} // namespace tirn
