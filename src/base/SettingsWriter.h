#pragma once

#include "base/SerialQueue.h"

#include <chrono>
#include <memory>

namespace tirn {

class SettingsFile;

// The thread of its own on which the settings files are replaced, one replacement at a time, so
// that a setter never waits on the disk. Changes that come faster than the disk are written
// together: a file waits on the queue once, and its replacement takes whatever was set until it
// starts. What was set reaches the disk however the process ends in order: the run's end and
// the application's `aboutToQuit` wait for it (`SettingsFile::synchronizeAll`), and, as a last
// resort, this object's static destruction lets the queue drain. A replacement that failed is
// put on the queue again a moment later (`retryLater`), until the folder takes it.
class SettingsWriter {
public:
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    // Puts the file's replacement on the queue; false once the process's statics are going (the
    // caller then writes the file itself). Any thread.
    static bool schedule(std::shared_ptr<SettingsFile> file);
    // Calls the file's `retry` after `delay`, from the main thread's event loop (which only
    // puts the replacement on the queue); false when there is no application to wait in, or
    // once the process's statics are going. Any thread.
    static bool retryLater(std::shared_ptr<SettingsFile> file, std::chrono::milliseconds delay);

private:
    SettingsWriter();
    static SettingsWriter& instance();
    void waitOnApplicationEnd();

    SerialQueue m_queue;
    bool m_hooked = false; // under a mutex of its own
};

} // namespace tirn
