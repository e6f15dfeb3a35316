/*
 * Checks when a recording is compressed before upload, what the copy looks like and that it is
 * removed afterwards. The tests either send files through uploadRecording to a local server, whose
 * handler keeps the received parts in m_received in order of arrival, or call the compression
 * functions directly. A missing copy can mean that the file was small enough or that compression
 * failed; the debug log tells the two apart, so it is emptied before each test.
 */
#include "speech/UploadCompression.h"

#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "media/AudioFileConverter.h"
#include "speech/CloudRequest.h"
#include "speech/MultipartFormData.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

using namespace tirn;

namespace {

QString fixturePath(const QString& name)
{
    return test::TestEnvironment::root() + QLatin1Char('/') + name;
}

// The way a cloud request sends a recording: a smaller copy when it is large, the file as it
// is otherwise, and the copy removed once the request is over.
QCoro::Task<Expected<HttpResponse, Failure>> uploadRecording(QString file, QString url)
{
    // Empty both for a small file and after a failed compression; either way the original goes.
    const std::optional<QString> copy = co_await cloud_request::compressIfLarge(file);
    const QString sent = copy.value_or(file);
    QFile f(sent);
    if (!f.open(QIODevice::ReadOnly)) {
        // Both ways out remove the copy. The optional is passed here and not sent, so the caller's
        // own recording is never handed over for removal.
        cloud_request::removeTemporaryFile(copy);
        co_return unexpected(Failure::other(QStringLiteral("test"), QStringLiteral("unreadable")));
    }
    // Name and type follow the file really sent: an m4a copy is announced as audio/mp4 even when
    // the source was a WAV.
    const auto name = cloud_request::audioUploadNameAndMime(QFileInfo(sent).suffix());
    MultipartFormData form;
    form.appendFile(QStringLiteral("file"), name.fileName, name.mediaType, f.readAll());
    form.finish();
    // Braces, because QNetworkRequest request(QUrl(url)) would declare a function.
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Content-Type", form.contentType());
    auto result = cloud_request::checkedResponse(co_await cloud_request::send(request, "POST", form.takeBody()));
    cloud_request::removeTemporaryFile(copy);
    co_return result;
}

struct Received {
    std::string fileName;
    std::string contentType;
    std::string content;
};

class UploadCompressionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        deleteDebugLog();
        m_server.on("/upload", [this](const httplib::Request& req, httplib::Response& res) {
            const auto it = req.files.find("file");
            if (it != req.files.end())
                m_received.push_back({it->second.filename, it->second.content_type, it->second.content});
            res.set_content("{}", "application/json");
        });
    }
    QString url() const { return m_server.baseUrl() + QStringLiteral("/upload"); }
    test::FakeHttpServer m_server;
    std::vector<Received> m_received;
};

TEST_F(UploadCompressionTest, LargeWavGoesAsAacCopySmallOneAsItIs)
{
    const auto speech = test::speechSamples();
    ASSERT_FALSE(speech.empty());
    // 8 s at 16 kHz mono 16-bit: 256,000 bytes, above the 200 KiB of uncompressed formats.
    const QString large = fixturePath(QStringLiteral("large.wav"));
    ASSERT_TRUE(test::writeWav(large, test::concat({test::silence(2.6), speech, test::silence(2.6)}), 16000, 1));
    ASSERT_GT(QFileInfo(large).size(), cloud_request::compressionThresholdPCM);
    // 150 KiB: under the threshold.
    const QString small = fixturePath(QStringLiteral("small.wav"));
    ASSERT_TRUE(test::writeWav(small, test::concat({speech, test::silence(1.9)}), 16000, 1));
    ASSERT_LT(QFileInfo(small).size(), cloud_request::compressionThresholdPCM);

    ASSERT_TRUE(test::await(uploadRecording(large, url())).has_value());
    ASSERT_TRUE(test::await(uploadRecording(small, url())).has_value());
    ASSERT_EQ(m_received.size(), 2u);

    EXPECT_EQ(m_received[0].fileName, "audio.m4a");
    EXPECT_EQ(m_received[0].contentType, "audio/mp4");
    const QString copy = fixturePath(QStringLiteral("received.m4a"));
    QFile out(copy);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(m_received[0].content.data(), qint64(m_received[0].content.size()));
    out.close();
    const auto probed = test::ffprobe(copy);
    EXPECT_EQ(probed.codec, QStringLiteral("aac"));
    EXPECT_EQ(probed.sampleRate, 16000);
    EXPECT_EQ(probed.channels, 1);
    // AAC is coded in blocks of 1024 samples, 64 ms at 16 kHz, so the copy may run slightly
    // longer; 0.15 s leaves room for about two blocks.
    EXPECT_NEAR(probed.duration, 8.0, 0.15);
    EXPECT_LT(m_received[0].content.size(), size_t(QFileInfo(large).size()) / 3);
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("UPLOAD compressé : %1 Ko → %2 Ko (m4a AAC 16 kHz mono)")
                                            .arg(QFileInfo(large).size() / 1024)
                                            .arg(m_received[0].content.size() / 1024)))
        << readDebugLog().toStdString();

    QFile original(small);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(m_received[1].fileName, "audio.wav");
    EXPECT_EQ(m_received[1].contentType, "audio/wav");
    EXPECT_EQ(QByteArray::fromStdString(m_received[1].content), original.readAll());

    EXPECT_TRUE(test::filesWithPrefix(AppPaths::tempDir(), QStringLiteral("tirn-upload-")).isEmpty());
}

TEST_F(UploadCompressionTest, ThresholdsByFormat)
{
    // The table sits on the limits: 8388608 bytes are exactly 8 MiB and stay uncompressed, one
    // more is tried; 204801 is one over 200 KiB, and its suffix in capitals must still be
    // recognised.
    struct Case {
        const char* name;
        qint64 size;
        bool compressed;
    };
    // Bytes that no decoder reads: a file above its threshold is tried and fails, and that
    // failure still sends the original; one at or below is not even tried.
    for (const Case& c : {Case{"a.wav", 150 * 1024, false}, Case{"b.m4a", 8388608, false}, Case{"c.m4a", 8388609, true},
                          Case{"d.AIFF", 204801, true}}) {
        // Otherwise a failure line from an earlier case could answer for this one.
        deleteDebugLog();
        const QString path = fixturePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.resize(c.size);
        f.close();
        // No copy comes back in any of the four cases, so the log line is what separates tried
        // from not tried.
        EXPECT_FALSE(test::await(cloud_request::compressIfLarge(path)).has_value());
        EXPECT_EQ(readDebugLog().contains(QStringLiteral("UPLOAD compression échouée (fichier original envoyé) : ")),
                  c.compressed)
            << c.name;
        EXPECT_TRUE(test::filesWithPrefix(AppPaths::tempDir(), QStringLiteral("tirn-upload-")).isEmpty());
    }
}

TEST_F(UploadCompressionTest, CopyIsPrivateAndRealRecordingsConvert)
{
    // A 44.1 kHz stereo source comes out 16 kHz mono, with the same length.
    const QString source = fixturePath(QStringLiteral("stereo.wav"));
    // These are samples for one channel: the copy is expected to last three seconds, so writeWav
    // has to put the tone in both channels.
    std::vector<int16_t> tone(44100 * 3);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(8000 * std::sin(2 * M_PI * 440.0 * double(i) / 44100.0));
    ASSERT_TRUE(test::writeWav(source, tone, 44100, 2));
    // Called directly, so the test owns the copy and removes it itself once it has been decoded.
    const auto copy = cloud_request::compressedUploadCopy(source, QFileInfo(source).size());
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(QFileInfo(*copy).fileName().startsWith(QStringLiteral("tirn-upload-")));
    EXPECT_EQ(QFileInfo(*copy).absolutePath(), AppPaths::tempDir());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(*copy).constData(), &st), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NEAR(cloud_request::audioDurationSeconds(*copy), 3.0, 0.1);
    const auto decoded = AudioFileConverter::decode16kMono(*copy);
    ASSERT_TRUE(decoded.has_value());
    // 3 s at 16 kHz are 48,000 samples; 2,000 either way is 0.125 s.
    EXPECT_NEAR(double(decoded->size()), 48000.0, 2000.0);
    cloud_request::removeTemporaryFile(copy);

    // A recording installed on the system, outside the test folder; the test fails where it is
    // absent.
    const auto librivox = AudioFileConverter::decode16kMono(
        QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav"));
    ASSERT_TRUE(librivox.has_value());
    EXPECT_GT(librivox->size(), 16000u);
    // A file that does not exist has length 0 rather than raising an error.
    EXPECT_EQ(cloud_request::audioDurationSeconds(fixturePath(QStringLiteral("missing.wav"))), 0.0);
}

} // namespace
