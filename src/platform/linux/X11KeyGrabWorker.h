#pragma once

#include "platform/KeyCombination.h"
#include "platform/KeyGrabber.h"
#include "platform/linux/X11EarlyKeyGrab.h"
#include "platform/linux/X11EventThread.h"
#include "platform/linux/X11Keyboard.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

class QTimer;

namespace tirn {

// The display thread's side of `X11KeyGrabber`: the grabs, the keyboard's map and the key
// events, on a connection of its own. Lives on its `X11EventThread`; its signals are queued to
// the grabber on the main thread.
class X11KeyGrabWorker : public X11EventWorker {
    Q_OBJECT
public:
    // An empty name means $DISPLAY. Given the launch's early grabs, their connection is the
    // worker's, and what the keys did meanwhile is waiting on it.
    explicit X11KeyGrabWorker(QByteArray displayName, std::unique_ptr<X11EarlyKeyGrab> early = {});

    void grab(const QString& id, const KeyCombination& combination);
    void ungrab(const QString& id);
    void setEscapeWatched(bool on);
    void setKeyPressWatch(bool on) { m_keyPressWatch = on; }
    void catchUp(quint64 token);

    // Read from any thread.
    std::atomic<bool> holding{false};
    std::atomic<quint64> takenKeys{0};
    std::atomic<quint64> caughtUp{0};
    std::optional<double> heldSeconds(const QString& id) const
    {
        std::lock_guard lock(m_heldMutex);
        const auto it = m_heldSeconds.constFind(id);
        return it == m_heldSeconds.constEnd() ? std::nullopt : std::optional<double>(*it);
    }

Q_SIGNALS:
    void pressed(const QString& id);
    void released(const QString& id);
    void grabFailed(const QString& id, tirn::KeyGrabFailure failure);
    void escapePressed();
    void otherKeyPressed();

protected:
    void connected() override;
    void handleEvent(xcb_generic_event_t* event) override;
    void connectionFailed() override;

private:
    struct Grab {
        KeyCombination combination;
        QList<uint8_t> keycodes;
        uint16_t modifiers = 0;
        bool down = false;
        uint32_t pressTime = 0; // the server's milliseconds
    };
    using Key = QPair<uint8_t, uint16_t>; // key code, modifier mask

    void loadKeyboard();
    QList<uint8_t> keycodesFor(uint32_t keysym) const;
    // The launch's grabs, as if this worker had made them.
    void takeEarlyGrabs();
    QSet<Key> keysHeldByOthers(const QString& exceptID) const;
    // Sends the grabs and waits for the server's verdict.
    bool grabKeys(const QList<Key>& keys, bool synchronous);
    void ungrabKeys(const QList<Key>& keys);
    bool applyGrab(const QString& id, Grab& grab);
    void releaseGrab(const QString& id);
    void applyEscape();
    void noteHolding();
    // A combination already held down when its key is first grabbed (pressed during the launch,
    // before the grab existed): told as a press, and as a release once its key is up. The
    // server sends its events to the window that had them, so the key is looked at.
    bool heldNow(const Grab& grab) const;
    void watchHeldAtGrab();
    void releaseHeldAtGrab(const QString& id);

    QHash<QString, Grab> m_grabs;
    QSet<QString> m_everGrabbed;
    QSet<QString> m_heldAtGrab;
    QTimer* m_heldWatch = nullptr;
    mutable std::mutex m_heldMutex;
    QHash<QString, double> m_heldSeconds;
    QList<uint8_t> m_escapeKeycodes;
    bool m_escapeWatched = false;
    bool m_keyPressWatch = false;
    bool m_failed = false;
    X11Keyboard m_keyboard;
    std::vector<X11EarlyKeyGrab::Grab> m_earlyGrabs;
};

} // namespace tirn
