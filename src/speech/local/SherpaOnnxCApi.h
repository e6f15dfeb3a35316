/*
 * Declares the C types and functions through which speech models are loaded and run. A streaming
 * caller creates a recogniser, then a stream, feeds samples, decodes while the stream is ready and
 * reads a result; an offline caller feeds a whole recording and decodes once. The voice-activity
 * detector instead takes samples and queues the speech segments it finds. Handles, results and
 * segments come back as pointers that the caller releases with the matching Destroy function, not
 * with `delete` or `free`.
 */
#pragma once

// The part of sherpa-onnx's C interface that Tirn calls, declared here because the npm
// package ships the library without its header. The layouts follow the library's C API of
// version 1.13.4 field for field: a struct that drifts from the library's corrupts every
// call, which is why the build accepts no other version and the tests print configurations
// back through the library. Unused members stay in place (zero them) to keep the offsets.

#include <cstdint>

extern "C" {

// C linkage carries no parameter types, so a declaration with a wrong parameter still links and
// fails only when called. The returned string stays with the library: `versionString` copies it
// and frees nothing.
const char* SherpaOnnxGetVersionStr();
const char* SherpaOnnxGetGitSha1();
int32_t SherpaOnnxFileExists(const char* filename);

// ---- Shared pieces ----

struct SherpaOnnxFeatureConfig {
    // The recogniser backend leaves both members at 0 and passes the sample rate with each
    // waveform instead.
    int32_t sample_rate;
    int32_t feature_dim;
};

struct SherpaOnnxHomophoneReplacerConfig {
    const char* dict_dir;
    const char* lexicon;
    const char* rule_fsts;
};

// ---- Streaming (online) recognition ----

struct SherpaOnnxOnlineTransducerModelConfig {
    // File paths as UTF-8 text. The struct holds bare pointers, so whoever fills it must keep the
    // strings alive while the library reads them.
    const char* encoder;
    const char* decoder;
    const char* joiner;
};

struct SherpaOnnxOnlineParaformerModelConfig {
    const char* encoder;
    const char* decoder;
};

struct SherpaOnnxOnlineSingleModelConfig { // the zipformer2, NeMo and T-one CTC models
    const char* model;
};

struct SherpaOnnxOnlineModelConfig {
    // The nested structs are stored by value, so a member added to one moves everything after it.
    // With 8-byte pointers, these three take 24, 16 and 8 bytes, which puts `tokens` at offset 48.
    SherpaOnnxOnlineTransducerModelConfig transducer;
    SherpaOnnxOnlineParaformerModelConfig paraformer;
    SherpaOnnxOnlineSingleModelConfig zipformer2_ctc;
    const char* tokens;
    // With 8-byte pointers this sits at offset 56 and is followed by 4 bytes of padding, so
    // `provider` starts at 64. The offline struct has `debug` in that place, so the two orders
    // must not be made alike.
    int32_t num_threads;
    const char* provider;
    int32_t debug;
    const char* model_type;
    const char* modeling_unit;
    const char* bpe_vocab;
    // A token table held in memory, with its length in bytes, as an alternative to the `tokens`
    // path. Zeroed, the pair is null and 0, and the path is used.
    const char* tokens_buf;
    int32_t tokens_buf_size;
    SherpaOnnxOnlineSingleModelConfig nemo_ctc;
    SherpaOnnxOnlineSingleModelConfig t_one_ctc;
};

struct SherpaOnnxOnlineCtcFstDecoderConfig {
    const char* graph;
    int32_t max_active;
};

struct SherpaOnnxOnlineRecognizerConfig {
    SherpaOnnxFeatureConfig feat_config;
    SherpaOnnxOnlineModelConfig model_config;
    // The backend selects "greedy_search", which follows a single hypothesis; `max_active_paths`
    // matters to beam search only.
    const char* decoding_method;
    int32_t max_active_paths;
    // Zero switches endpoint detection off, and then the three rules below have no effect. Their
    // values are in seconds.
    int32_t enable_endpoint;
    float rule1_min_trailing_silence;
    float rule2_min_trailing_silence;
    float rule3_min_utterance_length;
    const char* hotwords_file;
    float hotwords_score;
    SherpaOnnxOnlineCtcFstDecoderConfig ctc_fst_decoder_config;
    const char* rule_fsts;
    const char* rule_fars;
    float blank_penalty;
    const char* hotwords_buf;
    int32_t hotwords_buf_size;
    SherpaOnnxHomophoneReplacerConfig hr;
};

struct SherpaOnnxOnlineRecognizerResult {
    // The offline result has other members in another order after `text`, so the two result types
    // cannot stand in for each other.
    const char* text;
    const char* tokens;
    const char* const* tokens_arr;
    float* timestamps;
    // The number of entries in `tokens_arr` and `timestamps`; neither array carries its own
    // length.
    int32_t count;
    const char* json;
};

// Left incomplete on purpose of the interface: callers hold pointers only and cannot create, copy
// or measure these objects themselves.
struct SherpaOnnxOnlineRecognizer;
struct SherpaOnnxOnlineStream;

// Returns null when the recogniser cannot be created, with no reason attached; `loadFailure` in
// the backend turns that into a message.
const SherpaOnnxOnlineRecognizer* SherpaOnnxCreateOnlineRecognizer(const SherpaOnnxOnlineRecognizerConfig* config);
void SherpaOnnxDestroyOnlineRecognizer(const SherpaOnnxOnlineRecognizer* recognizer);
const SherpaOnnxOnlineStream* SherpaOnnxCreateOnlineStream(const SherpaOnnxOnlineRecognizer* recognizer);
void SherpaOnnxDestroyOnlineStream(const SherpaOnnxOnlineStream* stream);
// Only hands samples to the stream; text appears after decode calls. `n` counts samples, not
// bytes, and being 32-bit it limits how much one call can take.
void SherpaOnnxOnlineStreamAcceptWaveform(const SherpaOnnxOnlineStream* stream, int32_t sample_rate,
                                          const float* samples, int32_t n);
// Non-zero while enough audio waits for another decoding step. It must be asked before each decode
// call, so the two form a loop.
int32_t SherpaOnnxIsOnlineStreamReady(const SherpaOnnxOnlineRecognizer* recognizer,
                                      const SherpaOnnxOnlineStream* stream);
void SherpaOnnxDecodeOnlineStream(const SherpaOnnxOnlineRecognizer* recognizer, const SherpaOnnxOnlineStream* stream);
// The result is a separate allocation. Copy the text out before destroying it, since the strings
// go with it.
const SherpaOnnxOnlineRecognizerResult* SherpaOnnxGetOnlineStreamResult(const SherpaOnnxOnlineRecognizer* recognizer,
                                                                        const SherpaOnnxOnlineStream* stream);
void SherpaOnnxDestroyOnlineRecognizerResult(const SherpaOnnxOnlineRecognizerResult* result);
void SherpaOnnxOnlineStreamReset(const SherpaOnnxOnlineRecognizer* recognizer, const SherpaOnnxOnlineStream* stream);
// Marks the end of the audio so that the remaining frames can be decoded. Samples must not be
// added to the stream afterwards, and another decode loop has to follow to get the last words.
void SherpaOnnxOnlineStreamInputFinished(const SherpaOnnxOnlineStream* stream);
// The option belongs to this one stream, so a stream created later does not inherit it.
void SherpaOnnxOnlineStreamSetOption(const SherpaOnnxOnlineStream* stream, const char* key, const char* value);
int32_t SherpaOnnxOnlineStreamIsEndpoint(const SherpaOnnxOnlineRecognizer* recognizer,
                                         const SherpaOnnxOnlineStream* stream);

// ---- Whole-file (offline) recognition ----

struct SherpaOnnxOfflineTransducerModelConfig {
    // Same members as the streaming counterpart but a distinct type. `Utf8Files::fill` serves both
    // through a template, which relies on the member names staying equal.
    const char* encoder;
    const char* decoder;
    const char* joiner;
};

struct SherpaOnnxOfflineSingleModelConfig { // paraformer, NeMo CTC, TDNN, Dolphin, … : one file
    const char* model;
};

struct SherpaOnnxOfflineWhisperModelConfig {
    const char* encoder;
    const char* decoder;
    // An empty string asks the model to detect the language. The backend changes this member
    // between recordings through `SherpaOnnxOfflineRecognizerSetConfig`.
    const char* language;
    const char* task;
    // Three 32-bit members after four pointers: with 8-byte pointers that is 32 + 12 = 44 bytes,
    // rounded up to 48. The rounding is part of the layout that the enclosing struct depends on.
    int32_t tail_paddings;
    int32_t enable_token_timestamps;
    int32_t enable_segment_timestamps;
};

struct SherpaOnnxOfflineCanaryModelConfig {
    const char* encoder;
    const char* decoder;
    const char* src_lang;
    const char* tgt_lang;
    int32_t use_pnc;
};

struct SherpaOnnxOfflineCohereTranscribeModelConfig {
    const char* encoder;
    const char* decoder;
    const char* language;
    int32_t use_punct;
    int32_t use_itn;
};

struct SherpaOnnxOfflineEncoderDecoderModelConfig { // FireRed ASR
    const char* encoder;
    const char* decoder;
};

struct SherpaOnnxOfflineMoonshineModelConfig {
    const char* preprocessor;
    const char* encoder;
    const char* uncached_decoder;
    const char* cached_decoder;
    const char* merged_decoder;
};

struct SherpaOnnxOfflineLMConfig {
    const char* model;
    float scale;
};

struct SherpaOnnxOfflineSenseVoiceModelConfig {
    const char* model;
    const char* language;
    int32_t use_itn;
};

struct SherpaOnnxOfflineFunASRNanoModelConfig {
    const char* encoder_adaptor;
    const char* llm;
    const char* embedding;
    const char* tokenizer;
    const char* system_prompt;
    const char* user_prompt;
    int32_t max_new_tokens;
    float temperature;
    float top_p;
    int32_t seed;
    const char* language;
    int32_t itn;
    const char* hotwords;
};

struct SherpaOnnxOfflineQwen3ASRModelConfig {
    const char* conv_frontend;
    const char* encoder;
    const char* decoder;
    const char* tokenizer;
    int32_t max_total_len;
    int32_t max_new_tokens;
    float temperature;
    float top_p;
    int32_t seed;
    const char* hotwords;
};

struct SherpaOnnxOfflineModelConfig {
    // Holds a slot for each model family side by side, not in a union, so a caller fills the slot
    // of the model it loads and leaves the others zeroed.
    SherpaOnnxOfflineTransducerModelConfig transducer;
    SherpaOnnxOfflineSingleModelConfig paraformer;
    SherpaOnnxOfflineSingleModelConfig nemo_ctc;
    SherpaOnnxOfflineWhisperModelConfig whisper;
    SherpaOnnxOfflineSingleModelConfig tdnn;
    const char* tokens;
    int32_t num_threads;
    // Shares an 8-byte unit with `num_threads`, so no padding comes before `provider` when
    // pointers take 8 bytes.
    int32_t debug;
    const char* provider;
    const char* model_type;
    const char* modeling_unit;
    const char* bpe_vocab;
    const char* telespeech_ctc;
    SherpaOnnxOfflineSenseVoiceModelConfig sense_voice;
    SherpaOnnxOfflineMoonshineModelConfig moonshine;
    SherpaOnnxOfflineEncoderDecoderModelConfig fire_red_asr;
    SherpaOnnxOfflineSingleModelConfig dolphin;
    SherpaOnnxOfflineSingleModelConfig zipformer_ctc;
    SherpaOnnxOfflineCanaryModelConfig canary;
    SherpaOnnxOfflineSingleModelConfig wenet_ctc;
    SherpaOnnxOfflineSingleModelConfig omnilingual;
    SherpaOnnxOfflineSingleModelConfig medasr;
    SherpaOnnxOfflineFunASRNanoModelConfig funasr_nano;
    SherpaOnnxOfflineSingleModelConfig fire_red_asr_ctc;
    SherpaOnnxOfflineQwen3ASRModelConfig qwen3_asr;
    SherpaOnnxOfflineCohereTranscribeModelConfig cohere_transcribe;
};

struct SherpaOnnxOfflineRecognizerConfig {
    SherpaOnnxFeatureConfig feat_config;
    SherpaOnnxOfflineModelConfig model_config;
    SherpaOnnxOfflineLMConfig lm_config;
    const char* decoding_method;
    int32_t max_active_paths;
    const char* hotwords_file;
    float hotwords_score;
    const char* rule_fsts;
    const char* rule_fars;
    float blank_penalty;
    SherpaOnnxHomophoneReplacerConfig hr;
};

struct SherpaOnnxOfflineRecognizerResult {
    const char* text;
    float* timestamps;
    int32_t count;
    const char* tokens;
    const char* const* tokens_arr;
    const char* json;
    const char* lang;
    const char* emotion;
    const char* event;
    float* durations;
    float* ys_log_probs;
    // These arrays describe segments, not tokens: their length is `segment_count`, while `count`
    // applies to the tokens.
    const float* segment_timestamps;
    const float* segment_durations;
    const char* segment_texts;
    const char* const* segment_texts_arr;
    int32_t segment_count;
};

struct SherpaOnnxOfflineRecognizer;
struct SherpaOnnxOfflineStream;

// Null on failure, as for streaming. The recogniser must outlive its decode calls, so streams are
// destroyed before it.
const SherpaOnnxOfflineRecognizer* SherpaOnnxCreateOfflineRecognizer(const SherpaOnnxOfflineRecognizerConfig* config);
void SherpaOnnxDestroyOfflineRecognizer(const SherpaOnnxOfflineRecognizer* recognizer);
// Replaces the Whisper part of a recogniser's configuration (the language, the task).
void SherpaOnnxOfflineRecognizerSetConfig(const SherpaOnnxOfflineRecognizer* recognizer,
                                          const SherpaOnnxOfflineRecognizerConfig* config);
const SherpaOnnxOfflineStream* SherpaOnnxCreateOfflineStream(const SherpaOnnxOfflineRecognizer* recognizer);
void SherpaOnnxDestroyOfflineStream(const SherpaOnnxOfflineStream* stream);
void SherpaOnnxAcceptWaveformOffline(const SherpaOnnxOfflineStream* stream, int32_t sample_rate, const float* samples,
                                     int32_t n);
void SherpaOnnxOfflineStreamSetOption(const SherpaOnnxOfflineStream* stream, const char* key, const char* value);
// Blocks until the recording is decoded. The samples must have been accepted first, and the result
// is then read from the stream, not from the recogniser.
void SherpaOnnxDecodeOfflineStream(const SherpaOnnxOfflineRecognizer* recognizer,
                                   const SherpaOnnxOfflineStream* stream);
const SherpaOnnxOfflineRecognizerResult* SherpaOnnxGetOfflineStreamResult(const SherpaOnnxOfflineStream* stream);
void SherpaOnnxDestroyOfflineRecognizerResult(const SherpaOnnxOfflineRecognizerResult* result);

// ---- Voice-activity detection ----

struct SherpaOnnxVadFamilyConfig { // Silero and TEN share one shape
    const char* model;
    float threshold;
    // The duration limits are in seconds, whereas `window_size` counts samples.
    float min_silence_duration;
    float min_speech_duration;
    int32_t window_size;
    float max_speech_duration;
};

struct SherpaOnnxVadModelConfig {
    // The two families are not adjacent: with 8-byte pointers this one occupies bytes 0 to 31 and
    // `ten_vad` starts at 56. The family in use is the one whose `model` is set.
    SherpaOnnxVadFamilyConfig silero_vad;
    int32_t sample_rate;
    int32_t num_threads;
    const char* provider;
    int32_t debug;
    SherpaOnnxVadFamilyConfig ten_vad;
};

struct SherpaOnnxSpeechSegment {
    int32_t start; // in input samples
    float* samples;
    int32_t n;
};

struct SherpaOnnxVoiceActivityDetector;

const SherpaOnnxVoiceActivityDetector* SherpaOnnxCreateVoiceActivityDetector(const SherpaOnnxVadModelConfig* config,
                                                                             float buffer_size_in_seconds);
void SherpaOnnxDestroyVoiceActivityDetector(const SherpaOnnxVoiceActivityDetector* vad);
void SherpaOnnxVoiceActivityDetectorAcceptWaveform(const SherpaOnnxVoiceActivityDetector* vad, const float* samples,
                                                   int32_t n);
// Finished segments wait in a queue. Read them in a loop: while this returns 0, take the front
// one, then pop it; without the pop the same segment comes back.
int32_t SherpaOnnxVoiceActivityDetectorEmpty(const SherpaOnnxVoiceActivityDetector* vad);
int32_t SherpaOnnxVoiceActivityDetectorDetected(const SherpaOnnxVoiceActivityDetector* vad);
void SherpaOnnxVoiceActivityDetectorPop(const SherpaOnnxVoiceActivityDetector* vad);
void SherpaOnnxVoiceActivityDetectorClear(const SherpaOnnxVoiceActivityDetector* vad);
// Returns a segment that the caller must destroy, which is separate from removing it from the
// queue with Pop.
const SherpaOnnxSpeechSegment* SherpaOnnxVoiceActivityDetectorFront(const SherpaOnnxVoiceActivityDetector* vad);
void SherpaOnnxDestroySpeechSegment(const SherpaOnnxSpeechSegment* segment);
void SherpaOnnxVoiceActivityDetectorReset(const SherpaOnnxVoiceActivityDetector* vad);
// Closes speech still under way at the end of the input so that it reaches the queue; drain the
// queue again afterwards.
void SherpaOnnxVoiceActivityDetectorFlush(const SherpaOnnxVoiceActivityDetector* vad);

} // extern "C"
