/*
 * Keeps a recent stretch of a recording's samples in a small side file and joins it back to the
 * recording later. Writes alternate between two fixed slots, each with a sequence number and a
 * checksum, so an interrupted write spoils at most one of them and reading picks the newest slot
 * that is intact. Folding decodes the recording, appends what only the tail holds and replaces the
 * file by a rename. Writes do nothing until open has succeeded.
 */
#include "media/RecordingTail.h"

#include "media/AacFileWriter.h"
#include "media/AudioFileConverter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/crc.h>
}

#include <fcntl.h>
#include <unistd.h>

namespace tirn {

namespace {

constexpr char magic[4] = {'T', 'R', 'N', 'T'};

// One slot: its header, then its samples as 16-bit integers.
struct SlotHeader {
    char magic[4];
    uint32_t count;
    // Starts at 1 after each open, so read can use 0 for "nothing found yet".
    uint64_t sequence;
    // Position of the first sample, counted in samples from the recording's beginning.
    int64_t start;
    uint32_t check;
    uint32_t reserved;
};
// The struct goes to disk byte for byte, so its size is pinned: 4+4+8+8+4+4 = 32, with no padding.
static_assert(sizeof(SlotHeader) == 32);

constexpr size_t slotBytes = sizeof(SlotHeader) + RecordingTail::capacity * sizeof(int16_t);

// Covers the count, sequence, start and samples. It reads header.count samples, so read checks
// that count against the capacity and the file's size first.
uint32_t checkOf(const SlotHeader& header, const int16_t* samples)
{
    const AVCRC* table = av_crc_get_table(AV_CRC_32_IEEE);
    uint32_t crc = av_crc(table, 0, reinterpret_cast<const uint8_t*>(&header.count), sizeof header.count);
    crc = av_crc(table, crc, reinterpret_cast<const uint8_t*>(&header.sequence), sizeof header.sequence);
    crc = av_crc(table, crc, reinterpret_cast<const uint8_t*>(&header.start), sizeof header.start);
    return av_crc(table, crc, reinterpret_cast<const uint8_t*>(samples), header.count * sizeof(int16_t));
}

// pwrite may store only part of the data, so the loop goes on from where it stopped. A result of 0
// counts as failure, or the loop could spin for ever.
bool writeAll(int fd, const void* data, size_t size, off_t at)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, bytes, size, at);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= size_t(written);
        at += written;
    }
    return true;
}

} // namespace

RecordingTail::~RecordingTail()
{
    // Keeps the file on disk, so its samples can still be folded in later.
    close(false);
}

QString RecordingTail::pathFor(const QString& recording)
{
    // Only the last suffix is dropped: "a.b.m4a" gives "a.b.tail" in the same folder.
    const QFileInfo info(recording);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".tail"));
}

bool RecordingTail::open(const QString& path)
{
    close(false);
    // O_TRUNC discards an earlier tail at this path, so one that is still wanted must be folded
    // before this call.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return false;
    m_path = path;
    m_sequence = 0;
    // Both slots take their room now: a full disk later still takes what they hold.
    const std::vector<char> empty(2 * slotBytes, 0);
    if (!writeAll(m_fd, empty.data(), empty.size(), 0)) {
        close(true);
        return false;
    }
    return true;
}

void RecordingTail::write(int64_t start, const float* samples, size_t count)
{
    if (m_fd < 0 || count > capacity)
        return;
    std::vector<char> slot(sizeof(SlotHeader) + count * sizeof(int16_t));
    auto* pcm = reinterpret_cast<int16_t*>(slot.data() + sizeof(SlotHeader));
    // Clamping comes first because a sample such as 1.5 would not fit in 16 bits; it is stored as
    // 32767.
    for (size_t i = 0; i < count; ++i)
        pcm[i] = int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    SlotHeader header{};
    std::memcpy(header.magic, magic, sizeof magic);
    header.count = uint32_t(count);
    // The parity picks the slot: write 1 goes to the second slot, write 2 to the first, and so on
    // in turn.
    header.sequence = ++m_sequence;
    header.start = start;
    header.check = checkOf(header, pcm);
    std::memcpy(slot.data(), &header, sizeof header);
    // The other slot stays whole meanwhile.
    writeAll(m_fd, slot.data(), slot.size(), off_t((m_sequence % 2) * slotBytes));
}

void RecordingTail::close(bool remove)
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    if (remove)
        QFile::remove(m_path);
}

std::optional<RecordingTail::Samples> RecordingTail::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(qint64(2 * slotBytes));
    std::optional<Samples> newest;
    uint64_t newestSequence = 0;
    for (size_t slot = 0; slot < 2; ++slot) {
        const size_t at = slot * slotBytes;
        if (size_t(bytes.size()) < at + sizeof(SlotHeader))
            continue;
        SlotHeader header{};
        std::memcpy(&header, bytes.constData() + at, sizeof header);
        // The count is bounded before it is used to compute a size. Zero-filled slots fail on the
        // magic.
        if (std::memcmp(header.magic, magic, sizeof magic) != 0 || header.count > capacity
            || size_t(bytes.size()) < at + sizeof(SlotHeader) + header.count * sizeof(int16_t)
            || header.sequence <= newestSequence)
            continue;
        std::vector<int16_t> pcm(header.count);
        std::memcpy(pcm.data(), bytes.constData() + at + sizeof header, header.count * sizeof(int16_t));
        // A failed check leaves newestSequence alone, so the other slot can win: if slot 0 holds 8
        // but is damaged, slot 1 with 7 is returned.
        if (checkOf(header, pcm.data()) != header.check)
            continue;
        Samples found;
        found.start = header.start;
        found.samples.reserve(pcm.size());
        for (const int16_t s : pcm)
            found.samples.push_back(float(s) / 32768.0f);
        newest = std::move(found);
        newestSequence = header.sequence;
    }
    return newest;
}

// True means the tail has been dealt with, even if it was only dropped; false means the tail is
// kept and folding can be tried again.
bool RecordingTail::foldInto(const QString& recording, const QString& tail)
{
    const std::optional<Samples> end = read(tail);
    if (!end) {
        QFile::remove(tail);
        return true;
    }
    std::vector<float> whole;
    if (QFileInfo(recording).size() > 0) {
        auto decoded = AudioFileConverter::decode16kMono(recording);
        if (decoded)
            whole = std::move(*decoded);
    }
    const int64_t held = int64_t(whole.size());
    const int64_t ends = end->start + int64_t(end->samples.size());
    // A tail that starts beyond what the file reads back cannot be placed; one that ends
    // within it adds nothing.
    if (end->start > held || ends <= held) {
        QFile::remove(tail);
        return true;
    }
    // With 16000 samples held and a tail of 3000 starting at 15000, the first 1000 are skipped and
    // 2000 appended, giving 18000.
    whole.insert(whole.end(), end->samples.begin() + (held - end->start), end->samples.end());
    const QString folding = recording + QStringLiteral(".folding");
    const Expected<void, Failure> written =
        AudioFileConverter::writeAac(folding, whole.data(), whole.size(), AacFileWriter::outputBitRate);
    // The rename replaces the recording in one step, so its name refers to either the old file or
    // the complete new one.
    if (!written || ::rename(QFile::encodeName(folding).constData(), QFile::encodeName(recording).constData()) != 0) {
        QFile::remove(folding);
        return false;
    }
    // Removed only after the rename, so until then the tail's samples still exist on disk.
    QFile::remove(tail);
    return true;
}

} // namespace tirn
