#include "platform/Clipboard.h"

#include <gtest/gtest.h>

namespace tirn {

// What the clipboard's keeper is handed comes back format for format, bytes and all; anything
// else it might be given is refused whole.
TEST(ClipboardContent, ItsBytesGiveItBackAndNothingElse)
{
    ClipboardContent content = ClipboardContent::fromText(QStringLiteral("texte d'avant — été"));
    content.set(QStringLiteral("text/html"), QByteArray("<b>avant</b>"));
    content.set(QStringLiteral("image/png"), QByteArray("\x89PNG\0\r\n", 7));
    content.set(QStringLiteral("application/x-vide"), QByteArray());
    const QByteArray bytes = content.toBytes();
    const std::optional<ClipboardContent> back = ClipboardContent::fromBytes(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->formats, content.formats);
    EXPECT_EQ(back->plainText(), QStringLiteral("texte d'avant — été"));

    const struct {
        const char* label;
        QByteArray bytes;
    } refused[] = {
        {"nothing", QByteArray()},
        {"cut short", bytes.left(bytes.size() - 3)},
        {"with more after it", bytes + QByteArray("x")},
        {"another file", QByteArray("texte d'avant")},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(ClipboardContent::fromBytes(r.bytes).has_value()) << r.label;
}

} // namespace tirn
