#pragma once

#include <QByteArray>
#include <QString>

namespace tirn {

// File names as the disk holds them, as text. A name is bytes, and one that is not UTF-8 (a
// file copied from an older system, "caf\xe9.json") must still be listed, chosen and opened:
// Qt's own conversion makes such a byte U+FFFD and loses it. Here each byte that is not part of
// valid UTF-8 is kept as the lone surrogate U+DC00 + byte, which no real text holds, so the
// path gives back its exact bytes. Pure functions, any thread.
class LocalFileNames {
public:
    static QString decode(const QByteArray& bytes);
    static QByteArray encode(const QString& path);
    // Whether Qt's file calls reach what `path` names: no byte of it is kept as a surrogate.
    static bool isExact(const QString& path);
    // The name as a person reads it: a kept byte as U+FFFD, a control character as its picture
    // (a newline as "␤"), so that a row never shows only the name's first line.
    static QString shown(const QString& name);
};

} // namespace tirn
