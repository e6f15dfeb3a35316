// The controller's end of a dictation that has its text: the save, then the paste (kept apart
// from DictationController.cpp for its length).
#include "base/Detached.h"
#include "base/Localization.h"
#include "core/SharedDefaults.h"
#include "dictation/DictationController.h"
#include "dictation/DictationTextSupport.h"
#include "dictation/InterruptedDictations.h"
#include "dictation/ModeChoice.h"
#include "dictation/TextInsertion.h"
#include "model/ModelContext.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "platform/Clipboard.h"

namespace tirn {

namespace {

QCoro::Task<> returnKeyTask(TextInsertion* insertion)
{
    co_await insertion->sendReturnKeyAfterDelay();
}

} // namespace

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
    setLastText(text);
    QCoro::Task<> delivering = deliver(text, modeID);
    co_await delivering;

    setState(RecordingState::finished);
    playSound("Glass");
    scheduleReset();
}

QCoro::Task<> DictationController::deliver(QString text, QString modeID)
{
    m_pasteMissed = false;
    if (m_currentTrigger == Trigger::window) {
        Clipboard& clipboard = m_clipboard ? *m_clipboard : Clipboard::system();
        clipboard.setContent(ClipboardContent::fromText(text));
        co_return;
    }
    TextInsertion& insertion = *m_insertion;
    QCoro::Task<bool> pasting = paste(insertion, text);
    const bool pasted = co_await pasting;
    if (pasted && m_autoSend && m_autoSend(modeID) && insertion.isTrusted()) {
        TextInsertion* target = &insertion;
        launchDetached(this, [target] { return returnKeyTask(target); });
    }
}

QCoro::Task<bool> DictationController::paste(TextInsertion& insertion, QString text)
{
    QCoro::Task<bool> pasting = insertion.pasteWhenKeysReleased(text);
    const bool pasted = co_await pasting;
    m_pasteMissed = !pasted;
    if (pasted)
        co_return true;
    // Pasting only ever happens for a dictation meant for another window.
    if (!insertion.isTrusted())
        reportFailure(L("Texte copié — le collage automatique demande une session X11 avec l'extension XTEST."), true);
    else
        reportFailure(L("Texte copié mais pas collé : une touche était encore enfoncée. Colle-le avec Ctrl+V."), true);
    co_return false;
}

} // namespace tirn
