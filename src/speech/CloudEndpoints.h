#pragma once

#include "model/TranscriptionProvider.h"

#include <QString>
#include <QUrl>

namespace tirn {

// The scheme and host of each cloud speech vendor. The paths belong to the requests; only
// the base is configurable, so that tests and private relays can stand in for a vendor.
// Main thread only.
class CloudEndpoints {
public:
    // The vendor's base address: the override when one is set, else the public host.
    // Empty for the providers that stay on the machine.
    static QUrl baseUrl(TranscriptionProvider provider);
    // `base` + `path`; `path` begins with "/".
    static QUrl url(TranscriptionProvider provider, const QString& path);
    // An empty URL restores the public host.
    static void setBaseUrl(TranscriptionProvider provider, const QUrl& base);
    static QUrl defaultBaseUrl(TranscriptionProvider provider);
};

} // namespace tirn
