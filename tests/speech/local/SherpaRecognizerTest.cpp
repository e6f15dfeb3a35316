/*
 * Has a Python script write a small CTC model, then runs recorded speech through the sherpa-onnx C
 * API and expects the single token YES. The handles depend on one another: the recognizer comes
 * first, the stream is made from it, and the result is read from the stream after decoding. They
 * are released in the reverse order.
 */
#include "speech/local/SherpaOnnxCApi.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>

#include <cstring>

#include <gtest/gtest.h>

namespace {

// A model generated on the spot (see make_tiny_ctc_model.py) decodes real speech through the
// library's whole-file recogniser: the binding's configuration, stream and result structs
// all work together against the real library.
TEST(SherpaRecognizerTest, GeneratedModelDecodesThroughTheRealRecognizer)
{
    const QString dir = tirn::test::TestEnvironment::root() + QStringLiteral("/tiny-ctc");
    QProcess generate;
    // The script gets the output folder as its argument; the model and token files are read from
    // there below.
    generate.start(
        QStringLiteral("/usr/bin/python3"),
        {tirn::test::TestEnvironment::sourceDir() + QStringLiteral("/tests/speech/local/make_tiny_ctc_model.py"), dir});
    // This is false on a timeout (60 seconds) or when Python cannot be started, so the exit code
    // is read only once the process has really ended.
    ASSERT_TRUE(generate.waitForFinished(60000));
    ASSERT_EQ(generate.exitCode(), 0) << generate.readAllStandardError().toStdString();

    // The config stores raw pointers into these two arrays, so they are named locals that outlive
    // the create call; pointers into temporaries would dangle.
    const QByteArray model = QFile::encodeName(dir + QStringLiteral("/model.onnx"));
    const QByteArray tokens = QFile::encodeName(dir + QStringLiteral("/tokens.txt"));
    SherpaOnnxOfflineRecognizerConfig config;
    // The C struct has no default values: without the zeroing, each field not set below would hold
    // stack garbage, including the path pointers of the other model kinds.
    std::memset(&config, 0, sizeof config);
    config.feat_config.sample_rate = 16000;
    config.feat_config.feature_dim = 23;
    config.model_config.tdnn.model = model.constData();
    config.model_config.tokens = tokens.constData();
    config.model_config.num_threads = 1;
    config.model_config.provider = "cpu";
    config.decoding_method = "greedy_search";

    const SherpaOnnxOfflineRecognizer* recognizer = SherpaOnnxCreateOfflineRecognizer(&config);
    ASSERT_NE(recognizer, nullptr);
    const SherpaOnnxOfflineStream* stream = SherpaOnnxCreateOfflineStream(recognizer);
    ASSERT_NE(stream, nullptr);
    const auto speech = tirn::test::speechSamples();
    ASSERT_FALSE(speech.empty());
    std::vector<float> samples(speech.size());
    // Scales 16-bit samples to floats from -1.0 up to just under 1.0: -32768 gives -1.0 and 16384
    // gives 0.5.
    for (size_t i = 0; i < speech.size(); ++i)
        samples[i] = float(speech[i]) / 32768.0f;
    SherpaOnnxAcceptWaveformOffline(stream, 16000, samples.data(), int32_t(samples.size()));
    SherpaOnnxDecodeOfflineStream(recognizer, stream);
    const SherpaOnnxOfflineRecognizerResult* result = SherpaOnnxGetOfflineStreamResult(stream);
    ASSERT_NE(result, nullptr);
    ASSERT_NE(result->text, nullptr);
    EXPECT_EQ(std::string(result->text), "YES");
    EXPECT_EQ(result->count, 1);
    ASSERT_NE(result->tokens_arr, nullptr);
    EXPECT_EQ(std::string(result->tokens_arr[0]), "YES");
    // The library allocated these objects, so its own destroy functions free them; the text and
    // token pointers are not used past this point.
    SherpaOnnxDestroyOfflineRecognizerResult(result);
    SherpaOnnxDestroyOfflineStream(stream);
    SherpaOnnxDestroyOfflineRecognizer(recognizer);
}

} // namespace
