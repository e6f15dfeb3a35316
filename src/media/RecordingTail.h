#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tirn {

// The end of a recording that its file does not hold yet: what the encoder has been given but
// has not handed out in a fragment (a fifth of a second at most), kept beside the file
// ("….tail") as 16 kHz mono samples, written anew at each delivery, so that a process killed at
// any moment leaves all it was given. The file holds two slots, written in turn, each with its
// own check, so that a write cut short leaves the other one whole; its room is taken at the
// start, so that a full disk still takes it. A recording found with its tail after a crash gets
// the tail folded in (`foldInto`). Not thread-safe: one thread writes it.
class RecordingTail {
public:
    // The most samples a slot holds.
    static constexpr size_t capacity = 4096;

    RecordingTail() = default;
    ~RecordingTail();
    RecordingTail(const RecordingTail&) = delete;
    RecordingTail& operator=(const RecordingTail&) = delete;

    // The tail's file beside `recording`.
    static QString pathFor(const QString& recording);

    // Creates the file (0600) with the room of both slots. Disk.
    bool open(const QString& path);
    // The samples from `start` (counted from the recording's first) on, up to `capacity`. Disk.
    void write(int64_t start, const float* samples, size_t count);
    // Closes the file, and removes it with `remove`.
    void close(bool remove);
    bool isOpen() const { return m_fd >= 0; }

    struct Samples {
        int64_t start = 0;
        std::vector<float> samples;
    };
    // The newest whole slot of the tail at `path`; nothing when none is. Disk.
    static std::optional<Samples> read(const QString& path);
    // Appends to `recording` what its tail holds beyond the recording's own audio (re-encoding
    // it, by a file put in its place), then removes the tail; a recording without audio yet is
    // made of its tail alone. False when the recording could not be made whole (it is then left
    // as it was). Disk, decoder, encoder.
    static bool foldInto(const QString& recording, const QString& tail);

private:
    int m_fd = -1;
    QString m_path;
    uint64_t m_sequence = 0;
};

} // namespace tirn
