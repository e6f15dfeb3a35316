#pragma once

#include "platform/MediaPlayers.h"

namespace tirn {

// A session without a media bus: there is no player to pause or resume.
class NullMediaPlayers : public MediaPlayers {
public:
    QCoro::Task<QList<MediaPlayer>> players() override;
    QCoro::Task<std::optional<QString>> playbackStatus(MediaPlayer player) override;
    QCoro::Task<bool> pause(MediaPlayer player) override;
    QCoro::Task<bool> play(MediaPlayer player) override;
};

} // namespace tirn
