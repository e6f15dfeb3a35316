#include "phonelink/HelperDelivery.h"

#include "base/Clock.h"
#include "base/SystemLog.h"
#include "phonelink/HelperLiveTyping.h"

namespace tirn {

using HelperProtocol::LiveSessionState;
using HelperProtocol::PushPayload;

using HelperProtocol::loggable;

namespace {

qsizetype characters(const QString& text)
{
    return text.toUcs4().size();
}
} // namespace

HelperDelivery::HelperDelivery(HelperLiveTyping& live, std::function<bool()> autoPaste, QObject* parent)
    : QObject(parent), m_live(live), m_autoPaste(std::move(autoPaste))
{
}

void HelperDelivery::receipt(const QString& deviceName, bool pasted)
{
    m_lastReceived = Receipt{Clock::now(), deviceName, pasted};
    Q_EMIT lastReceivedChanged();
}

void HelperDelivery::deliverPush(const QString& deviceID, const PushPayload& push)
{
    m_live.checkLiveTargetApp();
    m_live.checkNothingElseSent();
    const std::optional<LiveSessionState> session = m_live.sessionOf(deviceID);
    const QDateTime now = Clock::now();
    const bool idle = session && session->lastActivity.msecsTo(now) > HelperProtocol::liveQuietLimitSeconds * 1000;

    if (session && push.liveID == session->liveID) {
        if (session->typedCount == 0) {
            m_live.endLiveSessionIfNamed(push.liveID, deviceID);
            deliver(push.text, push.deviceName);
        } else if (session->abandoned || idle) {
            deliverToClipboardOnly(deviceID, push);
        } else if (push.liveUnchangedCount == session->typedCount) {
            systemLog(
                QStringLiteral("TirnHelper: fil de l'eau — texte final identique (%1 caractères), rien à réécrire")
                    .arg(characters(push.text)));
            m_live.endLiveSession();
            receipt(push.deviceName, true);
        } else if (!m_live.canTypeLive()) {
            deliverToClipboardOnly(deviceID, push);
        } else if (!m_live.eraseTyped(session->typedCount)) {
            systemLog(
                QStringLiteral("TirnHelper: fil de l'eau — rembobinage impossible, texte final au presse-papier"));
            m_live.endLiveSession();
            m_live.desktop().copy(push.text);
            receipt(push.deviceName, false);
        } else {
            systemLog(QStringLiteral("TirnHelper: fil de l'eau — %1 caractères retirés avant le texte final")
                          .arg(session->typedCount));
            m_live.endLiveSession();
            deliver(push.text, push.deviceName);
        }
        return;
    }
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
    receipt(push.deviceName, false);
}

void HelperDelivery::deliver(const QString& text, const QString& deviceName)
{
    bool pasted = false;
    if (m_autoPaste())
        pasted = m_live.desktop().paste(text);
    if (!pasted)
        m_live.desktop().copy(text);
    receipt(deviceName, pasted);
    systemLog(QStringLiteral("TirnHelper: dictée reçue de %1 (%2 caractères, %3)")
                  .arg(loggable(deviceName))
                  .arg(characters(text))
                  .arg(pasted ? QStringLiteral("collée") : QStringLiteral("presse-papier")));
}

} // namespace tirn
