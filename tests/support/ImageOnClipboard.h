#pragma once

// For tests on the session's real X server: another program (xclip) holds a picture on the
// clipboard, as after the user copied an image, with no text among its formats.
#include "support/Await.h"
#include "support/RunProgram.h"

#include <QBuffer>
#include <QImage>

namespace tirn::test {

inline QByteArray clipboardTargets()
{
    return runProgram(QStringLiteral("xclip"),
                      {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                       QStringLiteral("-t"), QStringLiteral("TARGETS")});
}

// A small picture's PNG bytes.
inline QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// True once the clipboard offers the picture (as image/png only).
inline bool imageCopiedBefore()
{
    runProgram(QStringLiteral("xclip"),
               {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                QStringLiteral("image/png")},
               pngBytes());
    return spinUntil(
        [] {
            const QByteArray targets = clipboardTargets();
            return targets.contains("image/png") && !targets.contains("UTF8_STRING");
        },
        std::chrono::seconds(5));
}

} // namespace tirn::test
