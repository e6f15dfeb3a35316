#pragma once

#include <QString>

namespace tirn::bench {

// Writes the exchange document of `count` sample dictations to `path`, as the export does,
// from a store of its own (the synced layout's files) removed afterwards; false when it failed.
bool writeSampleDocument(const QString& path, int count);

} // namespace tirn::bench
