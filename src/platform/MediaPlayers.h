#pragma once

#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// One media player of the session, named both by its public name and by the connection that
// held that name when it was found, so that a command never reaches (or starts) a player that
// quit and came back as another process.
struct MediaPlayer {
    QString name;       // e.g. "org.mpris.MediaPlayer2.spotify"
    QString connection; // the unique connection name behind it

    bool operator==(const MediaPlayer&) const = default;
};

// The media players of the desktop session and their play state.
class MediaPlayers {
public:
    virtual ~MediaPlayers() = default;

    virtual QCoro::Task<QList<MediaPlayer>> players() = 0;
    // The player's state text ("Playing", "Paused", "Stopped"), or nothing when it cannot be read.
    virtual QCoro::Task<std::optional<QString>> playbackStatus(MediaPlayer player) = 0;
    virtual QCoro::Task<bool> pause(MediaPlayer player) = 0;
    // Resumes a player that is still running; a player that quit is left alone.
    virtual QCoro::Task<bool> play(MediaPlayer player) = 0;
};

} // namespace tirn
