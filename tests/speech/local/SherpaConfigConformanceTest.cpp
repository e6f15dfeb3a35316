/*
 * Fills the library's C configuration structs for offline recognition, online recognition and
 * voice detection, then asks the library to create each object while standard error goes to a
 * file. The captured text is searched for the markers. The creations are expected to fail, since
 * the marker paths name no real files; the printed configuration is the result that matters. Every
 * struct is zeroed first, so a field that a test does not set reads as null or zero.
 */
#include "speech/local/SherpaOnnxCApi.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

// Our declarations of the library's structs are only right if every field lands where the
// library reads it. With debug on, the library prints the configuration it received (before
// checking that the files exist), so a configuration filled with distinct markers, printed
// back with each marker under its own field name, proves the layout field by field.

namespace {

// Redirects file descriptor 2 itself, because the library writes below the level of any C++
// stream. The redirection holds for the whole process, so output from other threads would be
// captured too. `work` must return normally, since the restoring steps come after it.
std::string captureStandardError(const std::function<void()>& work)
{
    const QString path = tirn::test::TestEnvironment::root() + QStringLiteral("/stderr.txt");
    // Text already buffered must go to the old destination, or it would turn up in the capture.
    fflush(stderr);
    const int saved = dup(2);
    // O_TRUNC matters because every capture uses the same path; text from an earlier one must not
    // satisfy a later check.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    ::close(fd);
    work();
    // Flushed before descriptor 2 is restored, so that buffered output still lands in the file.
    fflush(stderr);
    dup2(saved, 2);
    ::close(saved);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll().toStdString();
}

// The text between the first `from` and the next `to` after it (or the end).
std::string section(const std::string& text, const std::string& from, const std::string& to = {})
{
    // The result keeps `from` and stops before `to`: in "a=1, b=2", asking from "a=" to "b=" gives
    // "a=1, ". If `from` is absent the result is empty, so the check on it fails; if `to` is
    // absent the result runs to the end.
    const size_t a = text.find(from);
    if (a == std::string::npos)
        return {};
    const size_t b = to.empty() ? std::string::npos : text.find(to, a + from.size());
    return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// A macro, so a failure is reported at the line of the check. It does not stop the test, and one
// run can therefore show every misplaced field.
#define EXPECT_HAS(text, part)                                                                                         \
    EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\nin: " << (text)

TEST(SherpaConfigConformanceTest, OfflineRecognizerFieldsLandWhereTheLibraryReadsThem)
{
    SherpaOnnxOfflineRecognizerConfig c;
    std::memset(&c, 0, sizeof c);
    c.feat_config.sample_rate = 16000;
    c.feat_config.feature_dim = 83;
    auto& m = c.model_config;
    m.transducer = {"/mk/off-enc", "/mk/off-dec", "/mk/off-join"};
    m.paraformer.model = "/mk/para";
    m.nemo_ctc.model = "/mk/nemo";
    // Brace lists fill members in declaration order, so they test that order as well. Here 77 has
    // to come back as tail_paddings.
    m.whisper = {"/mk/wh-enc", "/mk/wh-dec", "mk-lang", "mk-task", 77, 0, 0};
    m.tdnn.model = "/mk/tdnn";
    m.tokens = "/mk/tokens.txt";
    m.num_threads = 7;
    m.debug = 1;
    m.provider = "cpu";
    m.model_type = "mk-type";
    m.modeling_unit = "mk-unit";
    m.bpe_vocab = "/mk/bpe";
    m.telespeech_ctc = "/mk/tele";
    m.sense_voice = {"/mk/sv", "mk-sv-lang", 1};
    m.moonshine = {"/mk/moon-pre", "/mk/moon-enc", "/mk/moon-unc", "/mk/moon-cac", "/mk/moon-mer"};
    m.fire_red_asr = {"/mk/fr-enc", "/mk/fr-dec"};
    m.dolphin.model = "/mk/dolphin";
    m.zipformer_ctc.model = "/mk/zctc";
    m.canary = {"/mk/can-enc", "/mk/can-dec", "mk-src", "mk-tgt", 1};
    m.wenet_ctc.model = "/mk/wenet";
    m.omnilingual.model = "/mk/omni";
    m.medasr.model = "/mk/medasr";
    m.fire_red_asr_ctc.model = "/mk/frctc";
    // The library prints these in another order than the struct declares them: the hotwords come
    // last here but are printed right after the tokenizer. The numbers all differ, so 4321 and 321
    // cannot trade places unnoticed.
    m.qwen3_asr = {"/mk/q-conv", "/mk/q-enc", "/mk/q-dec", "/mk/q-tok", 4321, 321, 0.5f, 0.75f, 99, "mk-q-hot"};
    // Opposite values for the two flags reveal a swap that 1 and 1 would hide.
    m.cohere_transcribe = {"/mk/co-enc", "/mk/co-dec", "mk-co", 1, 0};
    // Fractions such as 0.5, 0.25 and 2.5 are exact in binary, so they print without rounding
    // digits and can be matched as text.
    c.lm_config = {"/mk/lm", 0.5f};
    c.decoding_method = "modified_beam_search";
    c.max_active_paths = 9;
    c.hotwords_file = "/mk/hot.txt";
    c.hotwords_score = 2.5f;
    c.rule_fsts = "/mk/r.fst";
    c.rule_fars = "/mk/r.far";
    c.blank_penalty = 0.25f;

    const SherpaOnnxOfflineRecognizer* recognizer = nullptr;
    const std::string out = captureStandardError([&] { recognizer = SherpaOnnxCreateOfflineRecognizer(&c); });
    EXPECT_EQ(recognizer, nullptr); // none of the files exists
    if (recognizer)
        SherpaOnnxDestroyOfflineRecognizer(recognizer);

    EXPECT_HAS(out, "feature_dim=83");
    EXPECT_HAS(out,
               "transducer=OfflineTransducerModelConfig(encoder_filename=\"/mk/off-enc\", "
               "decoder_filename=\"/mk/off-dec\", joiner_filename=\"/mk/off-join\"");
    EXPECT_HAS(section(out, "paraformer="), "\"/mk/para\"");
    // The cut runs from the field's own label to the label the library prints next, which need not
    // follow the struct's order. A marker that landed in another sub-configuration then falls
    // outside the section.
    EXPECT_HAS(section(out, "nemo_ctc=", "whisper="), "\"/mk/nemo\"");
    EXPECT_HAS(out,
               "whisper=OfflineWhisperModelConfig(encoder=\"/mk/wh-enc\", decoder=\"/mk/wh-dec\", "
               "language=\"mk-lang\", task=\"mk-task\", tail_paddings=77");
    EXPECT_HAS(section(out, "tdnn=", "zipformer_ctc="), "\"/mk/tdnn\"");
    EXPECT_HAS(section(out, "zipformer_ctc=", "wenet_ctc="), "\"/mk/zctc\"");
    EXPECT_HAS(section(out, "wenet_ctc=", "sense_voice="), "\"/mk/wenet\"");
    EXPECT_HAS(section(out, "sense_voice=", "moonshine="), "model=\"/mk/sv\"");
    EXPECT_HAS(section(out, "sense_voice=", "moonshine="), "language=\"mk-sv-lang\", use_itn=True");
    const std::string moon = section(out, "moonshine=", "dolphin=");
    for (const char* mk :
         {"\"/mk/moon-pre\"", "\"/mk/moon-enc\"", "\"/mk/moon-unc\"", "\"/mk/moon-cac\"", "\"/mk/moon-mer\""})
        EXPECT_HAS(moon, mk);
    // The "=" in the label keeps this search from matching "fire_red_asr_ctc=".
    EXPECT_HAS(section(out, "fire_red_asr=", "tdnn="), "\"/mk/fr-enc\"");
    EXPECT_HAS(section(out, "fire_red_asr=", "tdnn="), "\"/mk/fr-dec\"");
    EXPECT_HAS(section(out, "dolphin=", "canary="), "\"/mk/dolphin\"");
    EXPECT_HAS(out,
               "canary=OfflineCanaryModelConfig(encoder=\"/mk/can-enc\", decoder=\"/mk/can-dec\", src_lang=\"mk-src\", "
               "tgt_lang=\"mk-tgt\", use_pnc=True)");
    EXPECT_HAS(out,
               "cohere_transcribe=OfflineCohereTranscribeModelConfig(encoder=\"/mk/co-enc\", decoder=\"/mk/co-dec\", "
               "language=\"mk-co\", use_punct=True, use_itn=False)");
    EXPECT_HAS(section(out, "omnilingual=", "funasr_nano="), "\"/mk/omni\"");
    EXPECT_HAS(section(out, "medasr=", "fire_red_asr_ctc="), "\"/mk/medasr\"");
    EXPECT_HAS(section(out, "fire_red_asr_ctc=", "qwen3_asr="), "\"/mk/frctc\"");
    EXPECT_HAS(out,
               "qwen3_asr=OfflineQwen3ASRModelConfig(conv_frontend=\"/mk/q-conv\", encoder=\"/mk/q-enc\", "
               "decoder=\"/mk/q-dec\", tokenizer=\"/mk/q-tok\", hotwords=\"mk-q-hot\", max_total_len=4321, "
               "max_new_tokens=321, temperature=0.5, top_p=0.75, seed=99)");
    EXPECT_HAS(out,
               "telespeech_ctc=\"/mk/tele\", tokens=\"/mk/tokens.txt\", num_threads=7, debug=True, provider=\"cpu\", "
               "model_type=\"mk-type\", modeling_unit=\"mk-unit\", bpe_vocab=\"/mk/bpe\")");
    EXPECT_HAS(section(out, "lm_config="), "\"/mk/lm\"");
    EXPECT_HAS(out,
               "decoding_method=\"modified_beam_search\", max_active_paths=9, hotwords_file=\"/mk/hot.txt\", "
               "hotwords_score=2.5, blank_penalty=0.25, rule_fsts=\"/mk/r.fst\", rule_fars=\"/mk/r.far\"");
}

// Same method for the streaming configuration, with its own "on-" markers and different numbers.
// The endpoint rules are flat fields in the C struct but come back grouped under rule1, rule2 and
// rule3.
TEST(SherpaConfigConformanceTest, OnlineRecognizerFieldsLandWhereTheLibraryReadsThem)
{
    SherpaOnnxOnlineRecognizerConfig c;
    std::memset(&c, 0, sizeof c);
    c.feat_config.sample_rate = 16000;
    c.feat_config.feature_dim = 81;
    auto& m = c.model_config;
    m.transducer = {"/mk/on-enc", "/mk/on-dec", "/mk/on-join"};
    m.paraformer = {"/mk/on-pe", "/mk/on-pd"};
    m.zipformer2_ctc.model = "/mk/on-z2";
    m.tokens = "/mk/on-tokens";
    m.num_threads = 5;
    m.provider = "cpu";
    m.debug = 1;
    m.model_type = "mk-on-type";
    m.modeling_unit = "mk-on-unit";
    m.bpe_vocab = "/mk/on-bpe";
    m.nemo_ctc.model = "/mk/on-nemo";
    m.t_one_ctc.model = "/mk/on-tone";
    c.decoding_method = "modified_beam_search";
    c.max_active_paths = 6;
    c.enable_endpoint = 1;
    // The first two rules have a field of the same name, so their values must differ to show which
    // one each reached.
    c.rule1_min_trailing_silence = 2.25f;
    c.rule2_min_trailing_silence = 1.125f;
    c.rule3_min_utterance_length = 33.0f;
    c.hotwords_file = "/mk/on-hot";
    c.hotwords_score = 1.75f;
    c.rule_fsts = "/mk/on-r.fst";
    c.rule_fars = "/mk/on-r.far";
    c.blank_penalty = 0.5f;

    const SherpaOnnxOnlineRecognizer* recognizer = nullptr;
    const std::string out = captureStandardError([&] { recognizer = SherpaOnnxCreateOnlineRecognizer(&c); });
    EXPECT_EQ(recognizer, nullptr);
    if (recognizer)
        SherpaOnnxDestroyOnlineRecognizer(recognizer);

    EXPECT_HAS(out, "feature_dim=81");
    EXPECT_HAS(out,
               "transducer=OnlineTransducerModelConfig(encoder=\"/mk/on-enc\", decoder=\"/mk/on-dec\", "
               "joiner=\"/mk/on-join\"");
    EXPECT_HAS(section(out, "paraformer=", "wenet_ctc="), "\"/mk/on-pe\"");
    EXPECT_HAS(section(out, "paraformer=", "wenet_ctc="), "\"/mk/on-pd\"");
    EXPECT_HAS(section(out, "zipformer2_ctc=", "nemo_ctc="), "\"/mk/on-z2\"");
    EXPECT_HAS(section(out, "nemo_ctc=", "t_one_ctc="), "\"/mk/on-nemo\"");
    EXPECT_HAS(section(out, "t_one_ctc=", "provider_config="), "\"/mk/on-tone\"");
    EXPECT_HAS(out, "tokens=\"/mk/on-tokens\", num_threads=5");
    EXPECT_HAS(out, "debug=True, model_type=\"mk-on-type\", modeling_unit=\"mk-on-unit\", bpe_vocab=\"/mk/on-bpe\")");
    // min_trailing_silence is printed under more than one rule; only the cut between labels ties a
    // value to its rule.
    EXPECT_HAS(section(out, "rule1=", "rule2="), "min_trailing_silence=2.25");
    EXPECT_HAS(section(out, "rule2=", "rule3="), "min_trailing_silence=1.125");
    // The section ends at the first closing bracket after the label, and 33.0f is printed without
    // decimals.
    EXPECT_HAS(section(out, "rule3=", ")"), "min_utterance_length=33");
    EXPECT_HAS(out,
               "enable_endpoint=True, max_active_paths=6, hotwords_score=1.75, hotwords_file=\"/mk/on-hot\", "
               "decoding_method=\"modified_beam_search\", blank_penalty=0.5");
    EXPECT_HAS(out, "\"/mk/on-r.fst\"");
    EXPECT_HAS(out, "\"/mk/on-r.far\"");
}

TEST(SherpaConfigConformanceTest, VoiceActivityFieldsLandWhereTheLibraryReadsThem)
{
    SherpaOnnxVadModelConfig c;
    std::memset(&c, 0, sizeof c);
    // In declaration order the window size, 256, comes before the longest speech duration, 11.5;
    // the library prints the two the other way round.
    c.silero_vad = {"/mk/silero.onnx", 0.375f, 0.625f, 0.125f, 256, 11.5f};
    c.sample_rate = 16000;
    c.num_threads = 3;
    c.provider = "cpu";
    c.debug = 1;
    c.ten_vad = {"/mk/ten.onnx", 0.25f, 0.875f, 0.0625f, 160, 9.5f};

    const SherpaOnnxVoiceActivityDetector* vad = nullptr;
    // The 30.0f is an argument of its own, not part of the struct whose layout is checked.
    const std::string out = captureStandardError([&] { vad = SherpaOnnxCreateVoiceActivityDetector(&c, 30.0f); });
    EXPECT_EQ(vad, nullptr);
    if (vad)
        SherpaOnnxDestroyVoiceActivityDetector(vad);

    EXPECT_HAS(out,
               "silero_vad=SileroVadModelConfig(model=\"/mk/silero.onnx\", threshold=0.375, "
               "min_silence_duration=0.625, min_speech_duration=0.125, max_speech_duration=11.5, window_size=256");
    // Both detectors print the same field names, so this one's values are looked for only after
    // its label. The rest of the text also holds the outer sample rate and thread count.
    const std::string ten = section(out, "ten_vad=");
    EXPECT_HAS(ten,
               "model=\"/mk/ten.onnx\", threshold=0.25, min_silence_duration=0.875, min_speech_duration=0.0625, "
               "max_speech_duration=9.5, window_size=160");
    EXPECT_HAS(ten, "sample_rate=16000");
    EXPECT_HAS(ten, "num_threads=3");
}

} // namespace
