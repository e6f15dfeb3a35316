// The controller's delivery of a finished text: pasted into the window in front, or only
// copied, and what became of it (kept apart from DictationController.cpp for its length).
#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "dictation/DictationController.h"
#include "dictation/TextInsertion.h"
#include "platform/Clipboard.h"

namespace tirn {

namespace {

QCoro::Task<> returnKeyTask(TextInsertion* insertion)
{
    co_await insertion->sendReturnKeyAfterDelay();
}

} // namespace

QCoro::Task<> DictationController::deliver(QString text, QString modeID)
{
    if (m_currentTrigger == Trigger::window) {
        copyOnly(text);
        co_return;
    }
    TextInsertion& insertion = *m_insertion;
    // What the text's keeping asked the screens to draw, and what they draw meanwhile, waits too.
    Q_EMIT handingOver(true);
    QCoro::Task<PasteOutcome> pasting = paste(insertion, text);
    const PasteOutcome outcome = co_await pasting;
    Q_EMIT handingOver(false);
    if (outcome == PasteOutcome::pasted && m_autoSend && m_autoSend(modeID) && insertion.isTrusted()) {
        TextInsertion* target = &insertion;
        launchDetached(this, [target] { return returnKeyTask(target); });
    }
}

void DictationController::copyOnly(const QString& text)
{
    Clipboard& clipboard = m_clipboard ? *m_clipboard : Clipboard::system();
    clipboard.setContent(ClipboardContent::fromText(text));
    m_pasteOutcome = PasteOutcome::copied;
}

QCoro::Task<PasteOutcome> DictationController::paste(TextInsertion& insertion, QString text)
{
    // One of our own windows in front (the user went back to it meanwhile): a paste would
    // land in one of our screens rather than where the user dictates.
    if (m_ownWindowInFront && m_ownWindowInFront()) {
        debugLog(QStringLiteral("APP collage : une fenêtre de Tirn est devant → texte seulement copié"),
                 QStringLiteral("FLOW"));
        copyOnly(text);
        co_return PasteOutcome::copied;
    }
    setPasting(true);
    QCoro::Task<PasteOutcome> pasting = insertion.pasteWhenKeysReleased(text);
    const PasteOutcome outcome = co_await pasting;
    setPasting(false);
    m_pasteOutcome = outcome;
    // Pasting only ever happens for a dictation meant for another window.
    switch (outcome) {
    case PasteOutcome::copied:
    case PasteOutcome::pasted:
        break;
    case PasteOutcome::unconfirmed:
        // Whether the text arrived cannot be known: no notice says it did not.
        setErrorMessage(L("Collage incertain : la fenêtre active n'a pas lu le texte. Il reste dans le "
                          "presse-papiers."));
        break;
    case PasteOutcome::untrusted:
        reportFailure(L("Texte copié — le collage automatique demande une session X11 avec l'extension XTEST."), true);
        break;
    case PasteOutcome::notPosted:
        reportFailure(L("Texte copié mais pas collé : une touche était encore enfoncée. Colle-le avec Ctrl+V."), true);
        break;
    }
    co_return outcome;
}

} // namespace tirn
