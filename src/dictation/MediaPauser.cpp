/*
 * Pauses playing media when a dictation starts and resumes those same players afterwards. Both
 * operations are coroutines that can overlap, so a shared generation counter tells a pause still
 * in progress that it has been superseded.
 */
#include "dictation/MediaPauser.h"

#include "base/DebugLog.h"
#include "base/SettingsSuite.h"
#include "platform/PlatformLoader.h"

namespace tirn {

MediaPauser::MediaPauser(std::shared_ptr<MediaPlayers> players) : m_players(std::move(players))
{
}

MediaPauser& MediaPauser::shared()
{
    static MediaPauser pauser(PlatformLoader::shared().mediaPlayers());
    return pauser;
}

bool MediaPauser::isPauseEnabled()
{
    // An absent setting counts as enabled.
    return SettingsSuite::standard().boolean(QStringLiteral("tirn.mac.pauseMedia")).value_or(true);
}

QCoro::Task<> MediaPauser::pauseIfPlaying()
{
    if (!isPauseEnabled())
        co_return;
    const quint64 generation = ++m_generation;
    m_pausedByUs.clear();
    auto players = m_players; // outlives this task even if the pauser's player source is swapped
    const QList<MediaPlayer> all = co_await players->players();
    for (const MediaPlayer& player : all) {
        if (generation != m_generation)
            co_return;
        const std::optional<QString> status = co_await players->playbackStatus(player);
        // Players that are not playing are skipped and never enter the list, so resuming leaves
        // them alone.
        if (!status || !status->toLower().contains(QLatin1String("playing")))
            continue;
        const bool paused = co_await players->pause(player);
        if (!paused) {
            debugLog(QStringLiteral("APP pause des lecteurs : MPRIS erreur ") + player.name, QStringLiteral("FLOW"));
            continue;
        }
        // Example: this pass took generation 1, and resumeIfPaused raised it to 2 during the pause
        // call. That resume could not see this player, which is not yet in the list, so it is
        // restarted here.
        if (generation != m_generation) {
            // The dictation ended while this player was being paused.
            co_await players->play(player);
            co_return;
        }
        m_pausedByUs.append(player);
    }
}

QCoro::Task<> MediaPauser::resumeIfPaused()
{
    ++m_generation;
    // The list is emptied before the first suspension, so a second resume meanwhile finds nothing
    // to play again.
    const QList<MediaPlayer> toResume = std::exchange(m_pausedByUs, {});
    auto players = m_players;
    for (const MediaPlayer& player : toResume)
        co_await players->play(player);
}

} // namespace tirn
