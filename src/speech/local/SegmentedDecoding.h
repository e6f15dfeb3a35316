#pragma once

#include "speech/local/PocketSphinxRecognizer.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace tirn {

// A recording handed to the system recogniser in blocks of one encoder frame, cut into
// utterances at its pauses (a long enough quiet after speech, as the samples alone decide):
// each utterance starts from the channel the one before it left, with a fresh noise estimate,
// and that start is kept. Decoding the same samples this way always gives the same text, and a
// decoding can go back to the start of the utterance that holds a given block and take other
// samples from there, at the cost of that utterance and what follows it only. The recogniser
// must be between utterances when it is handed over, and is left so by `finish` and `abandon`.
// One thread at a time.
class SegmentedDecoding {
public:
    // One frame of the recording's encoder (64 ms).
    static constexpr size_t blockSamples = 1024;
    // A block this loud or louder (RMS, 16-bit) holds sound; below, it is quiet (-40 dBFS).
    static constexpr double loudRms = 328.0;
    // An utterance ends after this many quiet blocks (0.77 s) that follow this many loud ones.
    static constexpr int pauseBlocks = 12;
    static constexpr int speechBlocks = 8;

    // Begins the first utterance on the channel as the recogniser has it; `failed` when it
    // cannot begin.
    explicit SegmentedDecoding(PocketSphinxRecognizer& recognizer);
    // Ends what is under way.
    ~SegmentedDecoding();
    SegmentedDecoding(const SegmentedDecoding&) = delete;
    SegmentedDecoding& operator=(const SegmentedDecoding&) = delete;

    // Takes samples in order; each whole block goes to the decoder.
    void add(const qint16* samples, size_t count);
    // Drops the samples still waiting for a whole block.
    void dropPending() { m_block.clear(); }
    // Goes back to the start of the utterance that holds `block` (or to where the decoding
    // is, when it has not reached it): what was decoded from there is dropped and the decoder
    // is as it was then. The block to take samples from again.
    qint64 rewindTo(qint64 block);
    // Decodes what waits for a whole block and ends the last utterance: every utterance's text,
    // in order; nothing after a decoding error.
    std::optional<QString> finish();

    // The digest of each whole block decoded so far, in order.
    const std::vector<quint64>& blockDigests() const { return m_digests; }
    bool failed() const { return m_failed; }

    // The digest of one block's samples.
    static quint64 digest(const qint16* samples, size_t count);

private:
    struct Utterance {
        qint64 firstBlock = 0;
        PocketSphinxRecognizer::ChannelState channel;
        QString text;
    };
    void decodeBlock();
    void begin(qint64 firstBlock, const PocketSphinxRecognizer::ChannelState& channel);
    void endUtterance();

    PocketSphinxRecognizer& m_recognizer;
    std::vector<qint16> m_block;
    std::vector<quint64> m_digests;
    std::vector<Utterance> m_utterances; // the last one under way while `m_open`
    int m_loudBlocks = 0;
    int m_quietBlocks = 0;
    bool m_open = false;
    bool m_failed = false;
};

} // namespace tirn
