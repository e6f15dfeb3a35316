// A recording decoded while it is made gives the very text of its file decoded afterwards.
#include "speech/local/SystemRecognizerStream.h"

#include "media/AacFileWriter.h"
#include "media/AudioFileConverter.h"
#include "speech/SystemRecognizer.h"
#include "speech/local/SystemRecognizerCache.h"
#include "support/Await.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <future>

#include <gtest/gtest.h>
#include <poll.h>
#include <qcoro/qcorofuture.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace tirn;
using namespace tirn::test;

namespace {

// The packaged recordings, 16 kHz mono 16-bit, without a WAV file's 44-byte header.
std::vector<int16_t> packagedRecording(const QString& name)
{
    if (!name.endsWith(QStringLiteral(".wav")))
        return speechSamples(name.toLatin1().constData());
    QFile file(QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll().mid(44);
    std::vector<int16_t> samples(size_t(bytes.size() / 2));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

// Records `samples` into an AAC file the way the recorder does, in deliveries of `chunk`
// samples, handing what the file will read back to `readBack`.
bool recordAac(const QString& path, const std::vector<int16_t>& samples, size_t chunk,
               AacFileWriter::ReadBackSink readBack)
{
    AacFileWriter writer;
    writer.setReadBackSink(std::move(readBack));
    if (!writer.open(path, 16000, 1, AacFileWriter::SampleFormat::int16))
        return false;
    for (size_t i = 0; i < samples.size(); i += chunk) {
        const size_t n = std::min(chunk, samples.size() - i);
        if (!writer.write(QByteArray(reinterpret_cast<const char*>(samples.data() + i), qsizetype(n * 2))))
            return false;
    }
    return writer.finish();
}

QString decodedFromFile(SystemRecognizerCache& cache, const QString& path)
{
    SystemRecognizer speech(&cache);
    const auto text = await(speech.transcribe(path, QStringLiteral("en-US"), {}));
    EXPECT_TRUE(text.has_value()) << text.error().localizedDescription().toStdString();
    return text.value_or(QStringLiteral("<failed>"));
}

// Awaited as the application does: a blocking wait could run the finish ahead of the feeds.
QCoro::Task<std::optional<SystemRecognizerStream::Heard>> finishing(
    QFuture<std::optional<SystemRecognizerStream::Heard>> future)
{
    const std::optional<SystemRecognizerStream::Heard> heard = co_await future;
    co_return heard;
}

std::optional<SystemRecognizerStream::Heard> finished(SystemRecognizerStream& stream, const QString& path)
{
    return await(finishing(stream.finish(path)));
}

TEST(SystemRecognizerStreamTest, DecodedWhileRecordedIsTheFilesOwnText)
{
    SystemRecognizerCache cache;
    // Deliveries of 20 ms, as the microphone gives them, and of odd sizes.
    const std::vector<std::pair<QString, size_t>> cases = {
        {QStringLiteral("goforward"), 320},
        {QStringLiteral("numbers"), 1031},
        {QStringLiteral("something"), 4096},
        {QStringLiteral("sense_and_sensibility_01_austen_64kb-0920.wav"), 320},
        {QStringLiteral("sense_and_sensibility_01_austen_64kb-0880.wav"), 2205},
    };
    for (const auto& [name, chunk] : cases) {
        SCOPED_TRACE(name.toStdString());
        const std::vector<int16_t> samples = packagedRecording(name);
        ASSERT_GT(samples.size(), 16000u) << "pocketsphinx-testdata is installed";
        const QString path = TestEnvironment::root() + QStringLiteral("/recording.m4a");
        SystemRecognizerStream stream(cache);
        ASSERT_TRUE(recordAac(path, samples, chunk,
                              [&](const float* s, size_t n, quint64 packet) { stream.feed(s, n, packet); }));
        const auto heard = finished(stream, path);
        ASSERT_TRUE(heard.has_value());
        const QString fromFile = decodedFromFile(cache, path);
        EXPECT_FALSE(fromFile.isEmpty());
        EXPECT_EQ(heard->text, fromFile);
        EXPECT_GT(heard->decodedAhead, qint64(samples.size()) - 3 * qint64(SystemRecognizerStream::blockSamples))
            << "only the end was left to decode";
        // The file held the packets fed: it was taken at their word, not decoded again.
        EXPECT_EQ(heard->decodedAhead, qint64(AudioFileConverter::decode16kMono(path).value_or({}).size()));
    }
}

// The file no longer holds the packets whose samples were fed (another recording in its place,
// or cut short since): the text is still the file's own.
TEST(SystemRecognizerStreamTest, AFileThatNoLongerHoldsWhatWasFedIsDecodedItself)
{
    SystemRecognizerCache cache;
    const std::vector<int16_t> samples = concat({speechSamples("goforward"), silence(1.2), speechSamples("numbers")});
    const struct {
        const char* name;
        bool replaced; // another recording; else the same one, cut short
    } cases[] = {{"another recording in its place", true}, {"cut short", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = TestEnvironment::root() + QStringLiteral("/changed.m4a");
        SystemRecognizerStream stream(cache);
        ASSERT_TRUE(recordAac(path, samples, 320,
                              [&](const float* s, size_t n, quint64 packet) { stream.feed(s, n, packet); }));
        if (c.replaced) {
            ASSERT_TRUE(recordAac(path, speechSamples("something"), 320, {}));
        } else {
            QFile file(path);
            ASSERT_TRUE(file.resize(file.size() * 6 / 10));
        }
        const QString fromFile = decodedFromFile(cache, path);
        const auto heard = finished(stream, path);
        ASSERT_TRUE(heard.has_value());
        EXPECT_EQ(heard->text, fromFile);
        EXPECT_LT(heard->decodedAhead, qint64(samples.size()));
    }
}

TEST(SystemRecognizerStreamTest, SamplesThatAreNotTheFilesLeaveItToTheFile)
{
    SystemRecognizerCache cache;
    const std::vector<int16_t> samples = packagedRecording(QStringLiteral("goforward"));
    const QString path = TestEnvironment::root() + QStringLiteral("/recording.m4a");
    ASSERT_TRUE(recordAac(path, samples, 320, {}));
    // The microphone's own samples, not what the file reads back.
    SystemRecognizerStream stream(cache);
    std::vector<float> heardAsIs(samples.size());
    std::transform(samples.begin(), samples.end(), heardAsIs.begin(), [](int16_t x) { return float(x) / 32768.0f; });
    stream.feed(heardAsIs.data(), heardAsIs.size());
    const auto heard = finished(stream, path);
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(heard->decodedAhead, 0);
    EXPECT_EQ(heard->text, decodedFromFile(cache, path));
}

// What was fed parts from the file only near its end (a frame read otherwise, a file cut short):
// the utterances before are kept, and only the one where they part is decoded again from the
// file, never the whole recording.
TEST(SystemRecognizerStreamTest, SamplesThatPartFromTheFileLateCostOnlyTheirOwnUtterance)
{
    SystemRecognizerCache cache;
    const std::vector<int16_t> first = speechSamples("goforward");
    const std::vector<int16_t> samples = concat({first, silence(1.2), speechSamples("numbers")});
    const QString path = TestEnvironment::root() + QStringLiteral("/parted.m4a");
    std::vector<float> readBack;
    ASSERT_TRUE(recordAac(path, samples, 320,
                          [&](const float* s, size_t n, quint64) { readBack.insert(readBack.end(), s, s + n); }));
    const QString fromFile = decodedFromFile(cache, path);
    ASSERT_FALSE(fromFile.isEmpty());
    const struct {
        const char* name;
        size_t keep; // what is fed of the read-back as it is; the rest differs, or comes on top
    } cases[] = {
        {"the last second differs", readBack.size() - 16000},
        {"the stream heard more than the file holds", readBack.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemRecognizerStream stream(cache);
        std::vector<float> fed(readBack.begin(), readBack.begin() + qsizetype(c.keep));
        if (c.keep < readBack.size())
            for (size_t i = c.keep; i < readBack.size(); ++i)
                fed.push_back(readBack[i] * 0.5f + 0.01f);
        else
            fed.insert(fed.end(), 16000, 0.02f); // a second the file never got
        stream.feed(fed.data(), fed.size());
        const auto heard = finished(stream, path);
        ASSERT_TRUE(heard.has_value());
        EXPECT_EQ(heard->text, fromFile);
        EXPECT_GE(heard->decodedAhead, qint64(first.size())) << "the first utterance was kept";
        EXPECT_LT(heard->decodedAhead, qint64(c.keep));
    }
}

TEST(SystemRecognizerStreamTest, ACancelledStreamGivesItsDecoderBack)
{
    SystemRecognizerCache cache;
    ASSERT_TRUE(await(cache.prewarm()));
    const int loads = PocketSphinxRecognizer::loadCount();
    {
        SystemRecognizerStream stream(cache);
        const std::vector<float> noise(8000, 0.01f);
        stream.feed(noise.data(), noise.size());
        // A prewarm meanwhile (a mode chosen during the recording, settings synced from another
        // computer) finds the model in use, and loads no second one on the worker, which would
        // hold the recording's decoding back for the length of a load.
        EXPECT_TRUE(await(cache.prewarm()));
        EXPECT_EQ(PocketSphinxRecognizer::loadCount(), loads);
        stream.cancel();
    }
    // A stream dropped without a word gives it back as well.
    {
        SystemRecognizerStream forgotten(cache);
    }
    const QString path = TestEnvironment::root() + QStringLiteral("/goforward.wav");
    ASSERT_TRUE(writeWav(path, concat({silence(0.3), speechSamples(), silence(0.3)})));
    EXPECT_EQ(decodedFromFile(cache, path), QStringLiteral("go forward ten meters"));
    EXPECT_EQ(PocketSphinxRecognizer::loadCount(), loads) << "the one model served them all";
    EXPECT_TRUE(cache.isLoaded(PocketSphinxRecognizer::Configuration::standard()));
}

TEST(SystemRecognizerStreamTest, TheFileIsReadWhileTheDecoderCatchesUp)
{
    SystemRecognizerCache cache;
    const std::vector<int16_t> samples = packagedRecording(QStringLiteral("numbers"));
    const QString path = TestEnvironment::root() + QStringLiteral("/recording.m4a");
    SystemRecognizerStream stream(cache);
    ASSERT_TRUE(
        recordAac(path, samples, 320, [&](const float* s, size_t n, quint64 packet) { stream.feed(s, n, packet); }));
    // The decoder is still busy with what came before the stop.
    std::promise<void> caughtUp;
    cache.run([done = caughtUp.get_future().share()] { done.wait(); });
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, path.toLocal8Bit().constData(), IN_CLOSE_NOWRITE), 0);
    QFuture<std::optional<SystemRecognizerStream::Heard>> finish = stream.finish(path);
    pollfd read{watch, POLLIN, 0};
    const bool readMeanwhile = poll(&read, 1, 10000) == 1;
    caughtUp.set_value();
    close(watch);
    EXPECT_TRUE(readMeanwhile) << "the file was read only once the decoder was free";
    const std::optional<SystemRecognizerStream::Heard> heard = await(finishing(std::move(finish)));
    ASSERT_TRUE(heard.has_value());
    EXPECT_GT(heard->decodedAhead, 0);
    EXPECT_EQ(heard->text, decodedFromFile(cache, path));
}

} // namespace
