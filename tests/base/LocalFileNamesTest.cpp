// File names the disk holds as bytes, as text and back: every name, UTF-8 or not, comes back
// to its exact bytes, and is shown readably.
#include "base/LocalFileNames.h"

#include <gtest/gtest.h>

namespace tirn {

// Each row takes one name through decode and then asks encode, isExact and shown about the same
// text, so a failure names its row by label.
TEST(LocalFileNames, EveryNameComesBackToItsBytesAndIsShownReadably)
{
    struct Case {
        const char* label;
        QByteArray bytes;
        bool exact;
        QString shown;
    };
    // Where bytes are not valid UTF-8, each bad byte shows as one U+FFFD: C0 AF gives two, ED B3
    // A9 three. A newline or tab is exact yet still shown as a symbol. The accented path is split
    // after \xa9 because the next letter, a, would be read as another hex digit.
    const Case cases[] = {
        {"ASCII", "/home/lea/notes.json", true, QStringLiteral("/home/lea/notes.json")},
        {"UTF-8",
         "/home/l\xc3\xa9"
         "a/caf\xc3\xa9.json",
         true, QStringLiteral("/home/léa/café.json")},
        {"four-byte UTF-8", "r\xf0\x9f\x8e\xa4.json", true, QStringLiteral("r🎤.json")},
        {"Latin-1", "caf\xe9-invalide.json", false, QStringLiteral("caf\uFFFD-invalide.json")},
        {"a lone continuation byte", "a\x80z", false, QStringLiteral("a\uFFFDz")},
        {"an overlong slash", "a\xc0\xafz", false, QStringLiteral("a\uFFFD\uFFFDz")},
        {"an encoded surrogate", "a\xed\xb3\xa9z", false, QStringLiteral("a\uFFFD\uFFFD\uFFFDz")},
        {"a sequence cut short", "caf\xc3", false, QStringLiteral("caf\uFFFD")},
        {"a newline", "ligne1\nligne2.json", true, QStringLiteral("ligne1\u2424ligne2.json")},
        {"a tab", "a\tb", true, QStringLiteral("a\u2409b")},
    };
    for (const Case& c : cases) {
        const QString text = LocalFileNames::decode(c.bytes);
        EXPECT_EQ(LocalFileNames::encode(text), c.bytes) << c.label;
        EXPECT_EQ(LocalFileNames::isExact(text), c.exact) << c.label;
        EXPECT_EQ(LocalFileNames::shown(text), c.shown) << c.label;
        // Inexact names are left out because fromUtf8 replaces bad bytes with U+FFFD, which could
        // not be encoded back.
        if (c.exact) {
            EXPECT_EQ(text, QString::fromUtf8(c.bytes)) << c.label;
        }
    }
}

} // namespace tirn
