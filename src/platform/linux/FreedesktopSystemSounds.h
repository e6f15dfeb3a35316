#pragma once

#include "platform/SystemSounds.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace tirn {

class SerialQueue;

// The dictation sounds as the desktop's own event sounds: events of the freedesktop sound
// theme named by their id and played through libcanberra, which finds them in the user's
// theme and hands them to the sound server. The desktop's choice (event sounds on or off,
// the theme) is read at each sound. Everything runs on the sounds' own thread, so the caller
// (the main thread) never waits on the sound server, a file or a setting. An unknown name
// plays nothing; a failure (no sound server, a sound the theme lacks) is logged once per
// kind and otherwise ignored.
class FreedesktopSystemSounds : public SystemSounds {
public:
    // One sound as it is asked of the sound library.
    struct Event {
        QString id;          // the theme's event id ("complete")
        QString description; // what mixers and screen readers say of it
        QString theme;       // the desktop's sound theme; empty for the library's own choice
        bool operator==(const Event&) const = default;
    };
    // Plays the event: 0, or a libcanberra error code. Runs on the sounds' thread.
    using Player = std::function<int(const Event&)>;
    // The desktop's event-sound choice.
    struct DesktopChoice {
        bool enabled = true;
        QString theme;
    };
    using ChoiceReader = std::function<DesktopChoice()>;

    // libcanberra, and the desktop's settings (GNOME's sound settings when the session has them).
    FreedesktopSystemSounds();
    // The given player and desktop choice.
    FreedesktopSystemSounds(Player player, ChoiceReader choice);
    ~FreedesktopSystemSounds() override;
    FreedesktopSystemSounds(const FreedesktopSystemSounds&) = delete;
    FreedesktopSystemSounds& operator=(const FreedesktopSystemSounds&) = delete;

    void play(const QString& name) override;
    void beep() override;

    // The theme's event for a name the application plays ("Pop" → "audio-volume-change",
    // "Glass" → "complete"); empty for any other name. The alert is "bell".
    static QString themeSoundName(const QString& name);
    static QString alertSoundName() { return QStringLiteral("bell"); }
    // libcanberra's player, with the application's name and icon; `driver` names its output
    // ("pulse"), empty for its own choice.
    static Player canberraPlayer(const QString& driver = QString());
    // GNOME's sound settings, or the defaults (on, no theme) where there are none.
    static DesktopChoice desktopChoice();

    // Returns once the sounds asked so far have been handed to the player.
    void waitUntilIdle();

private:
    void playEvent(const QString& requested, const QString& id, const QString& description);
    void logOnce(const QString& key, const QString& text);

    Player m_player;
    ChoiceReader m_choice;
    QSet<QString> m_logged; // on the sounds' thread only
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace tirn
