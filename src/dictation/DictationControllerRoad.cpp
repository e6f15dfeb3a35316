// The controller's road once a dictation's audio is in: its transcription, its rewrite, its
// keeping and its delivery, and what the end of the run keeps of a dictation between the vendor's
// answer and its rewrite (kept apart from DictationController.cpp for its length).
#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/RunEnd.h"
#include "core/SharedDefaults.h"
#include "dictation/DictationController.h"
#include "dictation/DictationFinisher.h"
#include "dictation/DictationTextSupport.h"
#include "dictation/InterruptedDictations.h"
#include "dictation/ModeChoice.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"

namespace tirn {

QCoro::Task<> DictationController::process(std::optional<QUrl> audioURL, std::optional<QString> liveText,
                                           std::shared_ptr<TranscriptionMode> mode, ModelContext* context,
                                           bool keepsForRetry, bool isDifficult, double duration,
                                           std::optional<QString> liveRecording)
{
    if (!mode || !context) {
        setState(RecordingState::idle);
        hideOverlay();
        co_return;
    }
    const bool rewrites = mode->enableAIEnhancement
        || (isDifficult && SharedDefaults::boolean(SharedDefaultsKey::autoEnhanceDifficult).value_or(true));
    const std::shared_ptr<const DictationTextSupport> support =
        std::make_shared<const DictationTextSupport>(DictationTextSupport::build(*context, rewrites));

    const DictationFinisher::Speech speech =
        DictationFinisher::Speech::forMode(*mode, audioURL ? audioURL->toLocalFile() : QString(), liveText);
    DictationFinisher& road = finisher();
    QCoro::Task<Expected<DictationFinisher::Outcome, Failure>> transcribing = road.transcribe(speech, support);
    Expected<DictationFinisher::Outcome, Failure> transcribed = co_await transcribing;
    if (!transcribed) {
        failedTranscription(transcribed.error(), audioURL, *mode, *context, keepsForRetry, duration);
        co_return;
    }
    DictationFinisher::Outcome outcome = std::move(*transcribed);
    const std::optional<QString> recording = !keepsForRetry ? std::nullopt
        : audioURL                                          ? std::optional<QString>(audioURL->toLocalFile())
                                                            : liveRecording;

    if (rewrites) {
        setState(RecordingState::enhancing);
        const DictationFinisher::Rewrite rewrite =
            DictationFinisher::Rewrite::forMode(*mode, ModeChoice::resolvedPrompt(*mode, *context));
        m_rewriting = Rewriting{recording, mode, duration, outcome.raw};
        QCoro::Task<DictationFinisher::Outcome> rewriting = road.rewrite(std::move(outcome), rewrite, support);
        outcome = co_await rewriting;
        const bool keptByTheEnd = m_rewriting && m_rewriting->keptByTheEnd;
        m_rewriting.reset();
        // The end of the run kept it, with the vendor's answer, while the rewrite waited.
        if (keptByTheEnd)
            co_return;
        if (outcome.rewriteFailure)
            setErrorMessage(L("Amélioration IA échouée — transcription brute conservée. ")
                            + outcome.rewriteFailure->localizedDescription());
        if (outcome.rewriteWasEmpty)
            debugLog(QStringLiteral("APP sortie IA VIDE → transcription conservée"), QStringLiteral("FLOW"));
    }
    QCoro::Task<> finishing = finish(outcome, *mode, *context, *support, duration, recording);
    co_await finishing;
}

void DictationController::keepTheRewriteUnderWay()
{
    if (!m_rewriting || m_rewriting->keptByTheEnd || !m_rewriting->recording || !m_rewriting->mode)
        return;
    std::optional<PendingMeta> meta = dictationDescription(*m_rewriting->mode, m_rewriting->duration);
    if (!meta)
        return;
    // The rewrite may wait for the user's answer about its vendor, which nobody gives now: the
    // dictation waits for "Relancer" with the text the speech vendor gave, which it starts from.
    meta->transcript = m_rewriting->transcript;
    if (!InterruptedDictations::keepNow(m_given.offlineQueue, *m_rewriting->recording, *meta))
        return;
    m_rewriting->keptByTheEnd = true;
    debugLog(QStringLiteral("APP fin du run pendant la réécriture : dictée gardée avec son texte transcrit"),
             QStringLiteral("FLOW"));
    setState(RecordingState::idle);
    hideOverlay();
}

QCoro::Task<> DictationController::finish(const DictationFinisher::Outcome& outcome, const TranscriptionMode& mode,
                                          ModelContext& context, const DictationTextSupport& support, double duration,
                                          std::optional<QString> recording)
{
    const std::shared_ptr<Transcription> record = outcome.makeRecord(
        duration, mode.name, transcription_provider::rawValue(mode.transcriptionProvider()), mode.transcriptionModel);
    // Under its recording's identity: a launch after a run that ended with both on disk finds it.
    if (const std::optional<QUuid> id = recording ? InterruptedDictations::dictationID(*recording) : std::nullopt)
        record->id = *id;
    const QString modeID = ModeChoice::idString(mode.id);
    const QString text = record->text;
    // Saved before the paste, whose wait for the user's keys can be long: a quit or a crash
    // meanwhile loses nothing. Once it is on disk, its recording no longer stands for it.
    const bool onDisk =
        DictationFinisher::keep(record, true, support, context, outcome.needsCategory(), &m_given.categorization);
    if (recording) {
        if (onDisk)
            InterruptedDictations::settled(*recording);
        else
            InterruptedDictations::forgetOnceSaved(*recording, record, context.container());
    }
    SharedDefaults::setString(modeID, SharedDefaultsKey::lastModeHome);
    // Once the run ends, the clipboard is the user's again (the end puts back what it held) and
    // the window in front may be anyone's: nothing goes to it. The text is in the history.
    if (RunEnd::begun()) {
        debugLog(QStringLiteral("APP dictée finie pendant la fin du run : gardée, ni collée ni copiée"),
                 QStringLiteral("FLOW"));
        co_return;
    }
    QCoro::Task<> delivering = deliver(text, modeID);
    co_await delivering;
    // The screens follow the paste rather than hold its window's answers to the program in front.
    setLastText(text);
    setState(RecordingState::finished);
    playSound("Glass");
    scheduleReset();
}

} // namespace tirn
