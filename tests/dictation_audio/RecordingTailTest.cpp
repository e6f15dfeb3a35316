// The tail of a recording survives a write cut short: of its two slots, the newest whole one is
// read, and a slot torn by a kill in the middle of its write never passes for audio.
#include "media/RecordingTail.h"

#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tirn {

namespace {

std::vector<float> ramp(size_t count, float from)
{
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = from + float(i) / float(count) / 4.0f;
    return samples;
}

// Overwrites `count` bytes of `path` at `at`, as a write cut short leaves them.
void tear(const QString& path, qint64 at, qint64 count)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(at));
    file.write(QByteArray(int(count), '\x5a'));
}

} // namespace

TEST(RecordingTail, TheNewestWholeSlotIsReadAndATornOneNever)
{
    // The first write goes to the second slot, the next to the first, and so on.
    const qint64 slot = qint64(32 + RecordingTail::capacity * 2);
    const struct {
        const char* label;
        int writes;
        std::optional<qint64> tornAt;
        std::optional<int64_t> readStart;
    } cases[] = {
        {"two writes, both whole", 2, std::nullopt, 2000},      {"the newest torn in its samples", 2, 100, 1000},
        {"the newest torn in its header", 2, 8, 1000},          {"the only one torn", 1, slot + 100, std::nullopt},
        {"nothing written yet", 0, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const QString path = test::TestEnvironment::root() + QStringLiteral("/slots.tail");
        RecordingTail tail;
        ASSERT_TRUE(tail.open(path)) << c.label;
        for (int i = 1; i <= c.writes; ++i) {
            const std::vector<float> samples = ramp(size_t(300 * i), 0.1f * float(i));
            tail.write(1000 * i, samples.data(), samples.size());
        }
        tail.close(false);
        if (c.tornAt)
            tear(path, *c.tornAt, 40);
        const std::optional<RecordingTail::Samples> read = RecordingTail::read(path);
        ASSERT_EQ(read.has_value(), c.readStart.has_value()) << c.label;
        if (!read)
            continue;
        EXPECT_EQ(read->start, *c.readStart) << c.label;
        const int i = int(*c.readStart / 1000);
        const std::vector<float> expected = ramp(size_t(300 * i), 0.1f * float(i));
        ASSERT_EQ(read->samples.size(), expected.size()) << c.label;
        for (size_t k = 0; k < expected.size(); k += 37)
            EXPECT_NEAR(read->samples[k], expected[k], 1.0 / 16000) << c.label;
    }
}

} // namespace tirn
