#pragma once

#include "base/Expected.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

namespace tirn {

// Files that a sync tool carries to the other computers. A sync tool picks a file up as soon
// as it changes, so a file is only ever replaced whole; and what arrives from elsewhere is
// read as the regular file it should be, never through a link and never beyond a size.
// Blocking: worker threads only.
class SyncFileIO {
public:
    // Replaces `folder`/`name` whole with `bytes` (mode 0600), through a QSaveFile: flushed to
    // the disk, then renamed over the final name (a link there is replaced, not followed). 0,
    // or the errno of the failure (the old file then stays).
    static int writeAtomically(const QString& folder, const QString& name, const QByteArray& bytes);

    // The whole file at `path`, refused when it is a link, not a regular file, or larger than
    // `maxBytes`. `missing` (when given) tells a file that is not there from other failures.
    static Expected<QByteArray, QString> readRegular(const QString& path, qint64 maxBytes, bool* missing = nullptr);
    // What remains of a file opened by `openRegular`, refused past `maxBytes`.
    static Expected<QByteArray, QString> readOpened(QFile& file, qint64 maxBytes);
    // The same file open for reading, to be read a piece at a time, under the same refusals.
    static Expected<std::unique_ptr<QFile>, QString> openRegular(const QString& path, qint64 maxBytes,
                                                                 bool* missing = nullptr);

    static QString errnoText(int number);
};

} // namespace tirn
