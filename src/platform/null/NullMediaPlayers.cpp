/*
 * Reports an empty player list and no playback status, and answers false to both pause and play,
 * whichever player is passed.
 */
#include "platform/null/NullMediaPlayers.h"

namespace tirn {

QCoro::Task<QList<MediaPlayer>> NullMediaPlayers::players()
{
    co_return QList<MediaPlayer>();
}

QCoro::Task<std::optional<QString>> NullMediaPlayers::playbackStatus(MediaPlayer)
{
    co_return std::optional<QString>();
}

QCoro::Task<bool> NullMediaPlayers::pause(MediaPlayer)
{
    co_return false;
}

QCoro::Task<bool> NullMediaPlayers::play(MediaPlayer)
{
    co_return false;
}

} // namespace tirn
