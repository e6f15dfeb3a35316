#pragma once

#include <QString>

namespace tirn::sherpa {

// The version the library reports about itself ("1.13.4").
QString versionString();
// The version our declarations are written for.
QString pinnedVersion();

} // namespace tirn::sherpa
