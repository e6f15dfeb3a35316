#pragma once

#include "phonelink/HelperProtocol.h"
#include "platform/PasteOutcome.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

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
        bool pasted = false; // read by the program at the cursor (or already there), not only on the clipboard

        bool operator==(const Receipt&) const = default;
    };

    HelperDelivery(HelperLiveTyping& live, std::function<bool()> autoPaste, QObject* parent = nullptr);

    const std::optional<Receipt>& lastReceived() const { return m_lastReceived; }

    // Takes an authenticated, fresh push with a text.
    void deliverPush(const QString& deviceID, const HelperProtocol::PushPayload& push);
    // Pastes when automatic pasting is on and works, else copies. The receipt and the log say
    // "pasted" only once the program in front has read the text (`HelperDesktop::paste`), a
    // moment later: until then, and when it never does, the text waits on the clipboard.
    void deliver(const QString& text, const QString& deviceName);

Q_SIGNALS:
    void lastReceivedChanged();

private:
    void deliverToClipboardOnly(const QString& deviceID, const HelperProtocol::PushPayload& push);
    void receipt(const QString& deviceName, bool pasted, const QDateTime& at);
    static QCoro::Task<> pasteThenTell(QPointer<HelperDelivery> self, QString text, QString deviceName, QDateTime at,
                                       quint64 push);
    void delivered(const QString& text, const QString& deviceName, const QDateTime& at, quint64 push,
                   PasteOutcome outcome);

    HelperLiveTyping& m_live;
    std::function<bool()> m_autoPaste;
    std::optional<Receipt> m_lastReceived;
    // Pushes handled so far: the verdict on an earlier paste does not replace a later receipt.
    quint64 m_pushes = 0;
};

} // namespace tirn
