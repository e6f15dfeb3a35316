#pragma once

#include "platform/FileChooser.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tirn {

// The filters a file question offers, as callers write them ("JSON (*.json)", several separated
// by ";;"), and the suffix a save takes from them. Pure functions, any thread.
class FileFilters {
public:
    // Each filter's label as written and its patterns.
    static QList<FileChooser::Filter> parse(const QString& filter);
    // The label without its patterns: "JSON" for "JSON (*.json)".
    static QString shortLabel(const QString& label);
    // The suffix a name saved under these patterns must end with ("json"), when every pattern
    // names a suffix ("*.json", "*.txt"): the first one's. None for "*" or any other pattern.
    static QString suffixOf(const QStringList& patterns);
    // `path` with the suffix its patterns give when its name matches none of them:
    // "sauvegarde-decembre" saved as JSON is "sauvegarde-decembre.json", and the import, which
    // lists JSON files only, finds it. Unchanged otherwise.
    static QString named(const QString& path, const QStringList& patterns);
};

} // namespace tirn
