/*
 * Returns the sherpa-onnx version as the library reports it and as the build defines it.
 */
#include "speech/local/SherpaOnnx.h"

#include "speech/local/SherpaOnnxCApi.h"

namespace tirn::sherpa {

QString versionString()
{
    return QString::fromUtf8(SherpaOnnxGetVersionStr());
}

QString pinnedVersion()
{
    return QStringLiteral(TIRN_SHERPA_VERSION);
}

} // namespace tirn::sherpa
