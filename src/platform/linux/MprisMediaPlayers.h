#pragma once

#include "platform/MediaPlayers.h"

#include <QDBusConnection>

namespace tirn {

// Media players over MPRIS (org.mpris.MediaPlayer2.* on the session bus). Every call is
// asynchronous with a short time-out, so a hung player never holds up the caller.
class MprisMediaPlayers : public MediaPlayers {
public:
    explicit MprisMediaPlayers(QDBusConnection bus = QDBusConnection::sessionBus(), int timeoutMs = 2000);

    QCoro::Task<QList<MediaPlayer>> players() override;
    QCoro::Task<std::optional<QString>> playbackStatus(MediaPlayer player) override;
    QCoro::Task<bool> pause(MediaPlayer player) override;
    QCoro::Task<bool> play(MediaPlayer player) override;

private:
    QCoro::Task<bool> call(MediaPlayer player, QString method);

    QDBusConnection m_bus;
    int m_timeoutMs;
};

} // namespace tirn
