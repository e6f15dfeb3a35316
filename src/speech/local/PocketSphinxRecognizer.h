#pragma once

#include "platform/SpeechRecognizer.h"

#include <QStringList>

#include <memory>
#include <vector>

struct ps_decoder_s;
struct cmd_ln_s;

namespace tirn {

// PocketSphinx with Debian's US English model (pocketsphinx-en-us).
class PocketSphinxRecognizer : public SpeechRecognizer {
public:
    // What a decoder is loaded from: the model files and any further decoder arguments
    // ("-name", "value" pairs). Two equal configurations give interchangeable decoders.
    struct Configuration {
        QString acousticModel;
        QString languageModel;
        QString dictionary;
        QStringList arguments;

        // The installed US English model, decoded in one pass so that ending an utterance
        // stays quick.
        static Configuration standard();
        // A text naming the configuration, equal for equal configurations.
        QString key() const;
        bool operator==(const Configuration&) const = default;
    };

    ~PocketSphinxRecognizer() override;

    // Whether a locale identifier ("en-US", "en_US", "en", or the C locale) is one the model
    // recognises.
    static bool supportsLocale(const QString& locale);
    static QString modelDirectory();
    // Loads the model (slow); nothing when it is not installed or cannot be loaded.
    static std::unique_ptr<PocketSphinxRecognizer> create();
    static std::unique_ptr<PocketSphinxRecognizer> create(const Configuration& configuration);
    // How many models this process has loaded so far (every successful `create`).
    static int loadCount();

    bool beginUtterance() override;
    std::optional<QString> feed(const qint16* samples, qsizetype count) override;
    QString endUtterance() override;
    // Decodes more audio without asking for the hypothesis; false on a decoding error.
    bool process(const qint16* samples, qsizetype count);

    // Drops what earlier utterances taught the decoder about the channel (noise level and
    // cepstral mean), so that the next utterance decodes as on a freshly loaded model and one
    // recording's text does not depend on the recordings before it.
    void forgetChannel();

    // What an utterance hands the next one of the same recording: the cepstral mean it learnt.
    struct ChannelState {
        std::vector<float> mean;
        std::vector<float> sum;
        int frames = 0;
    };
    // Between utterances: what the decoder knows of the channel now.
    ChannelState channelState() const;
    // Between utterances: takes up `state` with a fresh noise estimate, so that the next
    // utterance decodes as it did after the utterance that left `state`, whatever came since.
    void resumeChannel(const ChannelState& state);

private:
    PocketSphinxRecognizer() = default;
    QString hypothesis();

    cmd_ln_s* m_config = nullptr;
    ps_decoder_s* m_decoder = nullptr;
    bool m_inUtterance = false;
    std::vector<float> m_initialCepstralMean;
};

} // namespace tirn
