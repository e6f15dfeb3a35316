#include "speech/local/PocketSphinxRecognizer.h"

#include <QFileInfo>
#include <QLocale>

#include <atomic>
#include <type_traits>

#include <cmn.h>
#include <feat.h>
#include <pocketsphinx.h>

namespace tirn {

QString PocketSphinxRecognizer::modelDirectory()
{
    return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

bool PocketSphinxRecognizer::supportsLocale(const QString& locale)
{
    const QLocale l(locale);
    if (l.language() == QLocale::C)
        return true;
    return l.language() == QLocale::English
        && (l.territory() == QLocale::UnitedStates || l.territory() == QLocale::AnyTerritory
            || (!locale.contains(QLatin1Char('-')) && !locale.contains(QLatin1Char('_'))));
}

namespace {
std::atomic<int> loads{0};
}

PocketSphinxRecognizer::Configuration PocketSphinxRecognizer::Configuration::standard()
{
    const QString dir = modelDirectory();
    // One pass, without the flat-lexicon search and the lattice's best path that would follow
    // it: both run over the whole utterance once it ends, so the wait after the stop would grow
    // with the dictation (about 1.6 s and 0.3 s for 30 s of speech). Without them the end costs
    // a few milliseconds whatever the length, for about the same words.
    // The pass keeps at most 5,000 HMMs and 20 words alive per frame (the library's own bounds
    // are 30,000 and none): in dense speech the unbounded search spends up to a quarter second
    // on one 64 ms frame of the recording, so a dictation decoded as it is recorded falls half a
    // second behind and its stop waits for that. Bounded, its slowest frames cost a third, the
    // whole decoding about half, for the same words on the packaged recordings.
    return {dir + QStringLiteral("/en-us"),
            dir + QStringLiteral("/en-us.lm.bin"),
            dir + QStringLiteral("/cmudict-en-us.dict"),
            {QStringLiteral("-fwdflat"), QStringLiteral("no"), QStringLiteral("-bestpath"), QStringLiteral("no"),
             QStringLiteral("-maxhmmpf"), QStringLiteral("5000"), QStringLiteral("-maxwpf"), QStringLiteral("20")}};
}

QString PocketSphinxRecognizer::Configuration::key() const
{
    // A separator no path or argument holds keeps distinct configurations apart.
    const QChar unit(0x1f);
    return QStringList{acousticModel, languageModel, dictionary}.join(unit) + unit + arguments.join(unit);
}

int PocketSphinxRecognizer::loadCount()
{
    return loads.load();
}

std::unique_ptr<PocketSphinxRecognizer> PocketSphinxRecognizer::create()
{
    return create(Configuration::standard());
}

std::unique_ptr<PocketSphinxRecognizer> PocketSphinxRecognizer::create(const Configuration& configuration)
{
    if (!QFileInfo(configuration.acousticModel).isDir() || !QFileInfo::exists(configuration.languageModel)
        || !QFileInfo::exists(configuration.dictionary) || configuration.arguments.size() % 2 != 0)
        return nullptr;
    std::vector<QByteArray> words{
        "-hmm",  configuration.acousticModel.toLocal8Bit(), "-lm",    configuration.languageModel.toLocal8Bit(),
        "-dict", configuration.dictionary.toLocal8Bit(),    "-logfn", "/dev/null"};
    for (const QString& argument : configuration.arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    std::unique_ptr<PocketSphinxRecognizer> r(new PocketSphinxRecognizer);
    r->m_config = cmd_ln_parse_r(nullptr, ps_args(), int32(argv.size()), argv.data(), TRUE);
    if (!r->m_config)
        return nullptr;
    r->m_decoder = ps_init(r->m_config);
    if (!r->m_decoder)
        return nullptr;
    static_assert(std::is_same_v<mfcc_t, float>, "the cepstral mean is kept as floats");
    if (const feat_t* features = ps_get_feat(r->m_decoder); features && features->cmn_struct) {
        r->m_initialCepstralMean.resize(size_t(features->cmn_struct->veclen));
        cmn_live_get(features->cmn_struct, r->m_initialCepstralMean.data());
    }
    ++loads;
    return r;
}

void PocketSphinxRecognizer::forgetChannel()
{
    // The cepstral mean goes back to its initial value with no frames counted, as ps_init
    // leaves it.
    ChannelState initial;
    initial.mean = m_initialCepstralMean;
    initial.sum.assign(m_initialCepstralMean.size(), 0.0f);
    resumeChannel(initial);
}

PocketSphinxRecognizer::ChannelState PocketSphinxRecognizer::channelState() const
{
    ChannelState state;
    const feat_t* features = ps_get_feat(m_decoder);
    if (!features || !features->cmn_struct)
        return state;
    const cmn_t* mean = features->cmn_struct;
    state.mean.assign(mean->cmn_mean, mean->cmn_mean + mean->veclen);
    state.sum.assign(mean->sum, mean->sum + mean->veclen);
    state.frames = mean->nframe;
    return state;
}

void PocketSphinxRecognizer::resumeChannel(const ChannelState& state)
{
    if (m_inUtterance)
        return;
    // A new stream resets the noise estimate.
    ps_start_stream(m_decoder);
    const feat_t* features = ps_get_feat(m_decoder);
    if (!features || !features->cmn_struct || state.mean.size() != size_t(features->cmn_struct->veclen)
        || state.sum.size() != state.mean.size())
        return;
    cmn_t* mean = features->cmn_struct;
    for (int32 i = 0; i < mean->veclen; ++i) {
        mean->cmn_mean[i] = state.mean[size_t(i)];
        mean->sum[i] = state.sum[size_t(i)];
    }
    mean->nframe = state.frames;
}

PocketSphinxRecognizer::~PocketSphinxRecognizer()
{
    if (m_decoder)
        ps_free(m_decoder);
    if (m_config)
        cmd_ln_free_r(m_config);
}

bool PocketSphinxRecognizer::beginUtterance()
{
    if (m_inUtterance)
        ps_end_utt(m_decoder);
    m_inUtterance = ps_start_utt(m_decoder) >= 0;
    return m_inUtterance;
}

QString PocketSphinxRecognizer::hypothesis()
{
    int32 score = 0;
    const char* hyp = ps_get_hyp(m_decoder, &score);
    return hyp ? QString::fromUtf8(hyp) : QString();
}

std::optional<QString> PocketSphinxRecognizer::feed(const qint16* samples, qsizetype count)
{
    if (!process(samples, count))
        return std::nullopt;
    return hypothesis();
}

bool PocketSphinxRecognizer::process(const qint16* samples, qsizetype count)
{
    if (!m_inUtterance)
        return false;
    return count <= 0 || ps_process_raw(m_decoder, samples, size_t(count), FALSE, FALSE) >= 0;
}

QString PocketSphinxRecognizer::endUtterance()
{
    if (!m_inUtterance)
        return QString();
    ps_end_utt(m_decoder);
    m_inUtterance = false;
    return hypothesis();
}

} // namespace tirn
