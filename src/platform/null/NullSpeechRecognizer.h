#pragma once

#include "platform/SpeechRecognizer.h"

namespace tirn {

// A session without the system recogniser: utterances never begin, so live text stays empty
// and the dictation relies on its final transcription.
class NullSpeechRecognizer : public SpeechRecognizer {
public:
    bool beginUtterance() override { return false; }
    std::optional<QString> feed(const qint16*, qsizetype) override { return std::nullopt; }
    QString endUtterance() override { return {}; }
};

} // namespace tirn
