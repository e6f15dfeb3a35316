#pragma once

#include "platform/SpeechRecognizer.h"

#include <memory>

struct ps_decoder_s;
struct cmd_ln_s;

namespace tirn {

// PocketSphinx with Debian's US English model (pocketsphinx-en-us).
class PocketSphinxRecognizer : public SpeechRecognizer {
public:
    ~PocketSphinxRecognizer() override;

    // Whether a locale identifier ("en-US", "en_US", "en", or the C locale) is one the model
    // recognises.
    static bool supportsLocale(const QString& locale);
    static QString modelDirectory();
    // Loads the model (slow); nothing when it is not installed or cannot be loaded.
    static std::unique_ptr<PocketSphinxRecognizer> create();

    bool beginUtterance() override;
    std::optional<QString> feed(const qint16* samples, qsizetype count) override;
    QString endUtterance() override;

private:
    PocketSphinxRecognizer() = default;
    QString hypothesis();

    cmd_ln_s* m_config = nullptr;
    ps_decoder_s* m_decoder = nullptr;
    bool m_inUtterance = false;
};

} // namespace tirn
