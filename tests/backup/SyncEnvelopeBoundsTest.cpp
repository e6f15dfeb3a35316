// A whole-data file planted in the sync folder is read in bounded memory, whatever its members
// hold: a "deviceClocks" of a million computers is read one computer at a time and keeps the
// latest real ones, and the reading's peak stays within three times the file's size.
#include "backup/DataBackup.h"
#include "backup/SyncEnvelopeReader.h"
#include "base/Clock.h"
#include "sync/HybridClock.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

// The process's resident memory at its peak since the last reset, in bytes (0 when unknown).
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QString envelopeComputer(int n)
{
    return QStringLiteral("%1-0000-0000-0000-000000000000").arg(n, 8, 16, QLatin1Char('0')).toUpper();
}

// An envelope of no data whose "deviceClocks" names `planted` computers stamped in 2286, after one
// real computer stamped now.
QByteArray envelopeWithClocks(int planted, const QString& real)
{
    QByteArray bytes = "{\"schema\":1,\"version\":4,\"deviceID\":\"" + real.toLatin1()
        + "\",\"updatedAt\":\"2027-01-01T00:00:00.000Z\",\"deviceClocks\":{";
    const auto entry = [&bytes](const QString& device, qint64 ms) {
        bytes += '"' + device.toLatin1() + "\":{\"stamp\":\"" + HybridClock(device).stampSave(ms, QString()).toLatin1()
            + "\",\"moves\":[[1,3600000]]}";
    };
    entry(real, Clock::now().toMSecsSinceEpoch());
    bytes.reserve(qsizetype(planted) * 130 + 4096);
    for (int n = 1; n <= planted; ++n) {
        bytes += ',';
        entry(envelopeComputer(n), 9999999999999);
    }
    BackupPayload empty;
    empty.app = QStringLiteral("Tirn");
    empty.exportedAt = Clock::now();
    bytes += "},\"data\":" + DataBackup::encode(empty).value() + "}";
    return bytes;
}

TEST(SyncEnvelopeBounds, AMillionComputersClocksAreReadWithinThreeTimesTheFilesSize)
{
    const QString real = QStringLiteral("ABCDEF01-0000-0000-0000-000000000001");
    resetPeak();
    const qint64 before = peakResidentBytes();
    QByteArray bytes = envelopeWithClocks(1000000, real);
    const qint64 size = bytes.size();
    const auto read = SyncEnvelopeReader::open(std::move(bytes));
    const qint64 peak = peakResidentBytes() - before;
    ASSERT_TRUE(read.has_value()) << read.error().toStdString();
    ASSERT_TRUE((*read)->clocks());
    // The computers no clock wrote are left out; the real one stays.
    EXPECT_TRUE((*read)->clocks()->entry(real));
    EXPECT_EQ((*read)->clocks()->toJson().size(), 1);
    EXPECT_GT(before, 0);
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's own bookkeeping doubles what every allocation holds.
    EXPECT_LT(peak, 3 * size) << "peak " << peak / (1024 * 1024) << " MiB for a file of " << size / (1024 * 1024)
                              << " MiB";
#endif
}

// A member the header does not know, of any size, is passed over without being held whole; one
// the header needs that is that large is no member of an envelope.
TEST(SyncEnvelopeBounds, ALargeMemberOfAnyOtherNameIsPassedOver)
{
    const QString real = QStringLiteral("ABCDEF01-0000-0000-0000-000000000002");
    QByteArray bytes = envelopeWithClocks(0, real);
    const QByteArray large = "[" + QByteArray(1024 * 1024, '1') + "]";
    struct Case {
        const char* name;
        QByteArray bytes;
        bool read;
    };
    const Case cases[] = {
        {"another member", "{\"autre\":" + large + "," + bytes.mid(1), true},
        {"a device named at length", "{\"deviceID\":\"" + QByteArray(1024 * 1024, 'a') + "\"," + bytes.mid(1), true},
        {"a version of a million digits",
         bytes.left(bytes.size() - 1) + ",\"version\":" + large.mid(1).chopped(1) + "}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyncEnvelopeReader::open(c.bytes).has_value(), c.read);
    }
}

} // namespace
