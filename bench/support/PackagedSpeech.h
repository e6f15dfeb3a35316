#pragma once

#include <QByteArray>

namespace tirn::bench {

// Real speech from Debian's pocketsphinx-testdata, 16 kHz mono s16le: "go forward ten meters"
// alone (`seconds` below 10), or joined with more of the packaged recordings into about 10 or
// 30 seconds. Empty when the package is missing.
QByteArray packagedSpeech(int seconds);
// Its length in seconds.
double speechSeconds(const QByteArray& pcm);

} // namespace tirn::bench
