#pragma once

#include "platform/SystemSounds.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

namespace tirn {

class SoundPlayerWorker;

// The dictation sounds from the freedesktop sound theme, played through Qt Multimedia on the
// default output. The theme's files are decoded once, in the background, as soon as the
// object exists; decoding and playing both happen on the object's own thread, so that the
// caller (the main thread) never waits on a file or on the sound server. A play asked for
// before its sound is decoded starts once it is. An unknown name or a sound the system lacks
// plays nothing, and is logged once.
class FreedesktopSystemSounds : public SystemSounds {
public:
    // Sounds from the theme's folder among the system's data folders.
    FreedesktopSystemSounds();
    // Sounds from `themeFolder`, which holds "<sound>.oga" files.
    explicit FreedesktopSystemSounds(const QString& themeFolder);
    ~FreedesktopSystemSounds() override;
    FreedesktopSystemSounds(const FreedesktopSystemSounds&) = delete;
    FreedesktopSystemSounds& operator=(const FreedesktopSystemSounds&) = delete;

    void play(const QString& name) override;
    void beep() override;

    // The theme's sound for a name the application plays ("Pop" → "audio-volume-change",
    // "Glass" → "complete"); empty for any other name. The alert is "bell".
    static QString themeSoundName(const QString& name);
    static QString alertSoundName() { return QStringLiteral("bell"); }
    // "sounds/freedesktop/stereo" in the first data folder that has it, else the usual
    // system location.
    static QString defaultThemeFolder();

    // How many sounds are being played right now (any thread).
    int playingCount() const { return m_playing->load(); }

private:
    void playThemeSound(const QString& themeName);

    QThread m_thread;
    SoundPlayerWorker* m_worker = nullptr;
    std::shared_ptr<std::atomic<int>> m_playing;
};

} // namespace tirn
