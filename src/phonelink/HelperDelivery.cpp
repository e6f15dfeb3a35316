/*
 * Decides what a phone's final text does to the window: nothing, a rewind then a paste, a plain
 * paste, or a copy. deliverPush picks the case from that phone's live session, and deliver starts
 * the paste, whose verdict comes back later through delivered. Results are stored by receipt,
 * which also emits the signal, and a push counter ties a late verdict to its push.
 */
#include "phonelink/HelperDelivery.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "base/SystemLog.h"
#include "phonelink/HelperLiveTyping.h"

namespace tirn {

using HelperProtocol::LiveSessionState;
using HelperProtocol::PushPayload;

using HelperProtocol::loggable;

namespace {

qsizetype characters(const QString& text)
{
    // Counts code points rather than UTF-16 units: an emoji stored as a surrogate pair counts as
    // 1, not 2.
    return text.toUcs4().size();
}
} // namespace

HelperDelivery::HelperDelivery(HelperLiveTyping& live, std::function<bool()> autoPaste, QObject* parent)
    : QObject(parent), m_live(live), m_autoPaste(std::move(autoPaste))
{
}

void HelperDelivery::receipt(const QString& deviceName, bool pasted, const QDateTime& at)
{
    m_lastReceived = Receipt{at, deviceName, pasted};
    Q_EMIT lastReceivedChanged();
}

void HelperDelivery::deliverPush(const QString& deviceID, const PushPayload& push)
{
    ++m_pushes;
    // Both checks come before the session is read, since the first can mark it abandoned and the
    // second can end it, and the choice below rests on that state.
    m_live.checkLiveTargetApp();
    m_live.checkNothingElseSent();
    const std::optional<LiveSessionState> session = m_live.sessionOf(deviceID);
    const QDateTime now = Clock::now();
    const bool idle = session && session->lastActivity.msecsTo(now) > HelperProtocol::liveQuietLimitSeconds * 1000;

    if (session && push.liveID == session->liveID) {
        // Nothing was typed live, so there is nothing to reconcile, even if the session is
        // abandoned or idle.
        if (session->typedCount == 0) {
            m_live.endLiveSessionIfNamed(push.liveID, deviceID);
            deliver(push.text, push.deviceName);
        } else if (session->abandoned || idle) {
            // After an interruption or a long silence the cursor may be elsewhere, and backspaces
            // could remove text that is not the session's.
            deliverToClipboardOnly(deviceID, push);
        } else if (push.liveUnchangedCount == session->typedCount) {
            // With 42 characters typed and 42 reported unchanged, the window already holds the
            // final text, so the receipt says pasted without a paste.
            systemLog(
                QStringLiteral("TirnHelper: fil de l'eau — texte final identique (%1 caractères), rien à réécrire")
                    .arg(characters(push.text)));
            m_live.endLiveSession();
            receipt(push.deviceName, true, Clock::now());
        } else if (!m_live.canTypeLive()) {
            deliverToClipboardOnly(deviceID, push);
        } else if (!m_live.eraseTyped(session->typedCount)) {
            systemLog(
                QStringLiteral("TirnHelper: fil de l'eau — rembobinage impossible, texte final au presse-papier"));
            m_live.endLiveSession();
            // Some backspaces may have gone before the failure, so the text is not pasted beside
            // whatever is left.
            m_live.desktop().copy(push.text);
            receipt(push.deviceName, false, Clock::now());
        } else {
            systemLog(QStringLiteral("TirnHelper: fil de l'eau — %1 caractères retirés avant le texte final")
                          .arg(session->typedCount));
            m_live.endLiveSession();
            deliver(push.text, push.deviceName);
        }
        return;
    }
    // What the session typed live is in the window before what interrupted it: the final text,
    // pasted after, would show those words twice.
    if (m_live.wasInterrupted(deviceID, push.liveID)) {
        m_live.forgetInterrupted(deviceID);
        deliverToClipboardOnly(deviceID, push);
        return;
    }
    // This push names another session or none, so the open one stays open; a paste would land in
    // the middle of its live text.
    if (session && !session->abandoned && session->typedCount >= 1 && !idle) {
        deliverToClipboardOnly(deviceID, push);
        return;
    }
    m_live.endLiveSessionIfNamed(push.liveID, deviceID);
    deliver(push.text, push.deviceName);
}

void HelperDelivery::deliverToClipboardOnly(const QString& deviceID, const PushPayload& push)
{
    systemLog(QStringLiteral("TirnHelper: fil de l'eau — texte final au presse-papier seulement"));
    m_live.endLiveSessionIfNamed(push.liveID, deviceID);
    m_live.desktop().copy(push.text);
    receipt(push.deviceName, false, Clock::now());
}

void HelperDelivery::deliver(const QString& text, const QString& deviceName)
{
    const QDateTime at = Clock::now();
    if (!m_autoPaste()) {
        m_live.desktop().copy(text);
        delivered(text, deviceName, at, m_pushes, PasteOutcome::copied);
        return;
    }
    // The paste begins now, before anything else the phones send is handled; its keystroke goes
    // once the program in front has seen the text change hands, and the verdict follows.
    startDetached(pasteThenTell(QPointer<HelperDelivery>(this), text, deviceName, at, m_pushes));
}

// Everything is held by value, because the coroutine can outlive the caller's references; the
// QPointer tells whether the object survived the wait.
QCoro::Task<> HelperDelivery::pasteThenTell(QPointer<HelperDelivery> self, QString text, QString deviceName,
                                            QDateTime at, quint64 push)
{
    QCoro::Task<PasteOutcome> pasting = self->m_live.desktop().paste(text);
    const PasteOutcome outcome = co_await pasting;
    if (self)
        self->delivered(text, deviceName, at, push, outcome);
}

void HelperDelivery::delivered(const QString& text, const QString& deviceName, const QDateTime& at, quint64 push,
                               PasteOutcome outcome)
{
    const bool pasted = outcome == PasteOutcome::pasted;
    // No keystroke went: the text only waits on the clipboard, styled as a copy is. A paste
    // nobody read left it there already, and a copy made since must not be overwritten.
    if (outcome == PasteOutcome::notPosted || outcome == PasteOutcome::untrusted)
        m_live.desktop().copy(text);
    // If push 2 arrives while push 1 is still pasting, m_pushes is 2, and the verdict on push 1 is
    // logged but leaves the receipt alone.
    if (push == m_pushes)
        receipt(deviceName, pasted, at);
    systemLog(QStringLiteral("TirnHelper: dictée reçue de %1 (%2 caractères, %3)")
                  .arg(loggable(deviceName))
                  .arg(characters(text))
                  .arg(pasted ? QStringLiteral("collée") : QStringLiteral("presse-papier")));
}

} // namespace tirn
