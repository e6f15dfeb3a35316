#pragma once

#include "platform/MediaPlayers.h"

#include <QList>

#include <memory>

#include <qcoro/qcorotask.h>

namespace tirn {

// Pauses the media players that are playing when a recording starts and, when it ends,
// resumes exactly those. Obeys "tirn.mac.pauseMedia" (standard settings; absent counts as on).
class MediaPauser {
public:
    explicit MediaPauser(std::shared_ptr<MediaPlayers> players);
    static MediaPauser& shared();

    QCoro::Task<> pauseIfPlaying();
    QCoro::Task<> resumeIfPaused();
    static bool isPauseEnabled();

    const QList<MediaPlayer>& pausedByUs() const { return m_pausedByUs; }

private:
    std::shared_ptr<MediaPlayers> m_players;
    QList<MediaPlayer> m_pausedByUs;
    // Bumped by each pause and resume, so a pause still under way learns that the dictation
    // already ended and gives back what it just paused.
    quint64 m_generation = 0;
};

} // namespace tirn
