#pragma once

#include "phonelink/HelperProtocol.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tirn {

class HelperLiveTyping;

// Where a phone's finished dictation goes: at the cursor or onto the clipboard, after
// reconciling it with what the same phone typed live. Main thread; no disk or network.
class HelperDelivery : public QObject {
    Q_OBJECT
public:
    struct Receipt {
        QDateTime date;
        QString deviceName;
        bool pasted = false; // at the cursor (or already there), not only on the clipboard

        bool operator==(const Receipt&) const = default;
    };

    HelperDelivery(HelperLiveTyping& live, std::function<bool()> autoPaste, QObject* parent = nullptr);

    const std::optional<Receipt>& lastReceived() const { return m_lastReceived; }

    // Takes an authenticated, fresh push with a text.
    void deliverPush(const QString& deviceID, const HelperProtocol::PushPayload& push);
    // Pastes when automatic pasting is on and works, else copies.
    void deliver(const QString& text, const QString& deviceName);

Q_SIGNALS:
    void lastReceivedChanged();

private:
    void deliverToClipboardOnly(const QString& deviceID, const HelperProtocol::PushPayload& push);
    void receipt(const QString& deviceName, bool pasted);

    HelperLiveTyping& m_live;
    std::function<bool()> m_autoPaste;
    std::optional<Receipt> m_lastReceived;
};

} // namespace tirn
