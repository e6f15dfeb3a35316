#pragma once

#include <QString>

namespace tirn {

// Files installed with the application (models and the like), in <prefix>/share/tirn beside
// the executable's <prefix>/bin; the build tree has the same layout.
class AppResources {
public:
    // The resource's path, or empty when it is not installed. `name` must be a bare name.
    static QString path(const QString& name);
};

} // namespace tirn
