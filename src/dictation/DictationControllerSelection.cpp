// The controller's rewrite of the text selected in another window (kept apart from
// DictationController.cpp for its length).
#include "ai/AIModelResolver.h"
#include "base/Localization.h"
#include "dictation/DictationController.h"
#include "dictation/DictationFinisher.h"
#include "dictation/DictationTextSupport.h"
#include "dictation/RecorderOverlay.h"
#include "dictation/TextInsertion.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"
#include "platform/SelectedTextReader.h"
#include "platform/SystemSounds.h"

namespace tirn {

// Rewrites the text selected in another window by the spoken or typed instruction and pastes the
// answer in its place. Every refusal before the rewrite leaves the selection alone, and the state
// becomes enhancing only once there is text to send.
QCoro::Task<> DictationController::transformSelection(QString instruction)
{
    // While recording, the call still returns below but without the busy notice; past the
    // recording, as in transcribing, the press is answered first.
    if (!isIdleOrFinished(m_state) && m_state != RecordingState::recording)
        answerBusyPress();
    if (!isIdleOrFinished(m_state) || !m_modelContext)
        co_return;
    ModelContext* context = m_modelContext;
    cancelReset();
    clearError();

    TextInsertion& insertion = *m_insertion;
    if (!insertion.isTrusted()) {
        reportFailure(L("La transformation de la sélection demande une session X11 avec l'extension XTEST."), true);
        rearmResetIfFinished();
        co_return;
    }

    const Expected<std::optional<QString>, Failure> read = co_await m_selectionReader->selectedText();
    if (!read) {
        reportFailure(read.error().localizedDescription(), true);
        setState(RecordingState::idle);
        hideOverlay();
        co_return;
    }
    // A dictation that started while the selection was being read keeps the controller.
    if (!isIdleOrFinished(m_state))
        co_return;
    // No selection at all and one made only of spaces both end as an empty string, so a single
    // test covers them.
    const QString selection = read->value_or(QString()).trimmed();
    if (selection.isEmpty()) {
        m_sounds->beep();
        reportFailure(L("Sélectionne du texte d'abord, puis relance la transformation."), true);
        rearmResetIfFinished();
        co_return;
    }

    // From here isIdleOrFinished is false, so a second call during the request is turned away at
    // the top.
    setState(RecordingState::enhancing);
    showOverlay();

    const std::shared_ptr<TranscriptionMode> mode = activeMode();
    const std::pair<AIProvider, QString> choice = AIModelResolver::selectionTransform(mode.get());
    const DictionaryEntries entries = DictationTextSupport::fetchEntries(*context);
    QCoro::Task<Expected<QString, Failure>> transforming =
        finisher().transformSelection(instruction, selection, choice.first, choice.second, entries);
    const Expected<QString, Failure> answer = co_await transforming;
    // An empty answer stops before the paste, without an error message: pasting it would wipe out
    // the selected text.
    if (!answer || answer->isEmpty()) {
        if (!answer)
            reportFailure(answer.error().localizedDescription(), true);
        setState(RecordingState::idle);
        hideOverlay();
        co_return;
    }
    // The text is recorded before the paste is awaited, so it is there whatever the paste's
    // outcome.
    const QString text = *answer;
    setLastText(text);
    QCoro::Task<PasteOutcome> pasting = paste(insertion, text);
    co_await pasting;
    setState(RecordingState::finished);
    playSound("Glass");
    scheduleReset();
}

} // namespace tirn
