/*
 * Cuts a sample stream into utterances at pauses while the recogniser decodes it. `add` fills
 * `m_block`; `decodeBlock` decodes it, records its digest and judges its loudness; `begin` and
 * `endUtterance` keep `m_utterances` in step with the recogniser. Since each entry keeps its
 * starting channel, `rewindTo` can restart from one. An error latches `m_failed`, after which
 * `finish` returns no text.
 */
#include "speech/local/SegmentedDecoding.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tirn {

SegmentedDecoding::SegmentedDecoding(PocketSphinxRecognizer& recognizer) : m_recognizer(recognizer)
{
    m_block.reserve(blockSamples);
    // The first utterance starts as a later one would from the same channel.
    begin(0, m_recognizer.channelState());
}

SegmentedDecoding::~SegmentedDecoding()
{
    if (m_open)
        m_recognizer.endUtterance();
}

quint64 SegmentedDecoding::digest(const qint16* samples, size_t count)
{
    // FNV-1a over the samples' bytes.
    quint64 value = 14695981039346656037ull;
    for (size_t i = 0; i < count; ++i) {
        // The unsigned cast prevents sign extension, and taking the low byte first makes the
        // digest independent of machine byte order: -1 hashes as 0xff, 0xff.
        const auto bits = quint16(samples[i]);
        value = (value ^ (bits & 0xff)) * 1099511628211ull;
        value = (value ^ (bits >> 8)) * 1099511628211ull;
    }
    return value;
}

void SegmentedDecoding::begin(qint64 firstBlock, const PocketSphinxRecognizer::ChannelState& channel)
{
    m_recognizer.resumeChannel(channel);
    m_open = m_recognizer.beginUtterance();
    m_failed = m_failed || !m_open;
    m_utterances.push_back(Utterance{firstBlock, channel, QString()});
    m_loudBlocks = 0;
    m_quietBlocks = 0;
}

void SegmentedDecoding::endUtterance()
{
    if (!m_open)
        return;
    m_utterances.back().text = m_recognizer.endUtterance();
    m_open = false;
}

void SegmentedDecoding::add(const qint16* samples, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        m_block.push_back(samples[i]);
        if (m_block.size() == blockSamples)
            decodeBlock();
    }
}

void SegmentedDecoding::decodeBlock()
{
    if (!m_failed && !m_recognizer.process(m_block.data(), qsizetype(m_block.size())))
        m_failed = true;
    // Only `finish` passes a shorter block. It gets no digest, so an index into `m_digests`
    // remains a block number.
    const bool whole = m_block.size() == blockSamples;
    if (whole)
        m_digests.push_back(digest(m_block.data(), m_block.size()));
    double energy = 0;
    for (const qint16 sample : m_block)
        energy += double(sample) * double(sample);
    const bool loud = !m_block.empty() && std::sqrt(energy / double(m_block.size())) >= loudRms;
    m_block.clear();
    if (!whole || m_failed)
        return;
    // Loud blocks add up across short gaps, but quiet ones must be consecutive: 4 loud, 5 quiet, 4
    // loud, then 12 quiet end the utterance.
    if (loud) {
        ++m_loudBlocks;
        m_quietBlocks = 0;
    } else {
        ++m_quietBlocks;
    }
    // A pause after speech ends the utterance; the next starts on what this one learnt.
    if (m_loudBlocks >= speechBlocks && m_quietBlocks >= pauseBlocks) {
        endUtterance();
        begin(qint64(m_digests.size()), m_recognizer.channelState());
    }
}

qint64 SegmentedDecoding::rewindTo(qint64 block)
{
    m_block.clear();
    if (block >= qint64(m_digests.size()))
        return qint64(m_digests.size());
    // Searches from the newest: with starts 0, 40 and 90, block 60 finds 40; entries 40 and 90 are
    // erased and 40 is returned. `block` must not be negative.
    auto from = std::find_if(m_utterances.rbegin(), m_utterances.rend(),
                             [block](const Utterance& utterance) { return utterance.firstBlock <= block; });
    // A copy, because `erase` destroys the entry whose channel `begin` still needs.
    const Utterance start = *from;
    if (m_open)
        m_recognizer.endUtterance();
    m_open = false;
    m_utterances.erase(from.base() - 1, m_utterances.end());
    m_digests.resize(size_t(start.firstBlock));
    begin(start.firstBlock, start.channel);
    return start.firstBlock;
}

std::optional<QString> SegmentedDecoding::finish()
{
    if (!m_block.empty())
        decodeBlock();
    endUtterance();
    if (m_failed)
        return std::nullopt;
    QStringList texts;
    for (const Utterance& utterance : m_utterances)
        if (!utterance.text.isEmpty())
            texts.append(utterance.text);
    return texts.join(QLatin1Char(' '));
}

} // namespace tirn
