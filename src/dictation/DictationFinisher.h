#pragma once

#include "base/Expected.h"
#include "base/Failure.h"
#include "core/DictionaryInjector.h"
#include "model/AIProvider.h"
#include "model/TranscriptionProvider.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

class CategorizationManager;
class LanguageModelClient;
struct DictationTextSupport;
class ModelContext;
class Transcription;
class TranscriptionManager;
class TranscriptionMode;

// The road every dictation takes from its recording to its final text, whether it is finished
// at once or run again later from the offline queue: transcription (or the live text), the
// dictionary replacements, then the optional rewrite. It returns every text layer with the timings
// and costs, and `keep` then saves the dictation with the dictionary counts in one save.
// Nothing here pastes or touches the recording's state: the callers do that, so the paste
// waits for nothing but the text. Main thread; `run` reaches the speech and language-model
// vendors (network or engines).
class DictationFinisher {
public:
    struct Speech {
        QString audioFile;               // empty when `liveText` is given
        std::optional<QString> liveText; // the live recogniser's text, taken as it is
        TranscriptionProvider provider = TranscriptionProvider::groq;
        QString model;
        QString language;
        bool trimSilence = false;
        std::optional<int> chunkMs;
        bool sendsDictionaryBias = true;
        bool appliesDictionaryReplacements = true;

        // A recording (or the live text) dictated in `mode`.
        static Speech forMode(const TranscriptionMode& mode, const QString& audioFile, std::optional<QString> liveText);
        // Whether the recording goes to a vendor as it was recorded (not trimmed first).
        bool uploadsRecordingAsIs() const;
    };
    struct Rewrite {
        AIProvider provider = AIProvider::claude;
        QString model;
        QString instruction;
        // The rewrite is a bonus nobody asked for (difficult audio): without the vendor's key
        // it does not run, and the transcript stays as it is, without a word.
        bool onlyWithKey = false;

        // The rewrite `mode` asks for with its resolved `instruction`; a mode that does not
        // rewrite by itself (difficult audio) and has no instruction gets the plain clean-up one.
        static Rewrite forMode(const TranscriptionMode& mode, const QString& instruction);
    };
    struct Outcome {
        QString raw;
        QString afterReplacements;
        QString text; // what is pasted and saved
        std::optional<QString> aiOutput;
        bool enhanced = false;
        std::optional<qint64> fixes;
        std::optional<QString> category;
        std::optional<double> transcriptionSeconds;
        std::optional<double> transcriptionCostUSD;
        std::optional<double> aiSeconds;
        std::optional<double> aiCostUSD;
        // A failed rewrite keeps the transcript; the caller may tell the user.
        std::optional<Failure> rewriteFailure;
        // The language model answered nothing usable: the transcript was kept.
        bool rewriteWasEmpty = false;

        // No word at all after the replacements.
        bool heardNothing() const;

        // The language model named no category: the categorisation pass may take it.
        bool needsCategory() const { return !category.has_value(); }
        // A new dictation record carrying the outcome.
        std::shared_ptr<Transcription> makeRecord(double duration, const QString& modeName, const QString& providerRaw,
                                                  const QString& model) const;
        // Writes the outcome into an existing record (a queued dictation's placeholder).
        void applyTo(Transcription& record) const;
    };

    // Neither is owned. `speech` must outlive every run; without a language model (or once it
    // is gone) a rewrite leaves the transcript as it is.
    DictationFinisher(TranscriptionManager& speech, LanguageModelClient* languageModel);

    // The transcript (or the live text) and the replacements; fails when the transcription does.
    // Reaches the speech vendor (network) or an on-device engine, and the keyring (D-Bus).
    QCoro::Task<Expected<Outcome, Failure>> transcribe(Speech speech,
                                                       std::shared_ptr<const DictationTextSupport> support);
    // The rewrite of `outcome`'s text; never fails: a failed or empty answer keeps the transcript,
    // and so does a missing key for a rewrite `onlyWithKey`, silently.
    // Reaches the language model (network) and the keyring (D-Bus).
    QCoro::Task<Outcome> rewrite(Outcome outcome, Rewrite rewrite, std::shared_ptr<const DictationTextSupport> support);

    // The selection rewritten by `instruction` with the given model, the dictionary's
    // vocabulary going along; the answer's text, trimmed (empty when it has none). Network.
    QCoro::Task<Expected<QString, Failure>> transformSelection(QString instruction, QString selection,
                                                               AIProvider provider, QString model,
                                                               DictionaryEntries entries);

    // Before the paste: inserts `record` when it is new, counts the dictionary entries the text
    // used, saves once (disk), refreshes the totals off the main thread and lets
    // `categorization` look at the new dictation when it has no category (a pass that reaches
    // the language model in the background); none when it is null. True when the dictation is
    // on disk now (a save held by a long pass or a failed one is not).
    static bool keep(const std::shared_ptr<Transcription>& record, bool isNew, const DictationTextSupport& support,
                     ModelContext& context, bool needsCategory, CategorizationManager* categorization);

private:
    TranscriptionManager& m_speech;
    QPointer<LanguageModelClient> m_languageModel;
};

} // namespace tirn
