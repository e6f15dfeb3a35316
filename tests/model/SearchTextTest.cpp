// The folded form of a text, made piece by piece and for most characters one at a time, is
// exactly the fold of the whole: no piece ends inside a combining sequence, a surrogate pair
// or a compatibility form.
#include "model/store/SearchText.h"

#include <QStringList>

#include <random>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// The fold in one pass, as the rules define it.
QString foldedAtOnce(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    for (const QChar c : decomposed) {
        const auto category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining
            && category != QChar::Mark_Enclosing)
            out.append(c);
    }
    return out.toCaseFolded()
        .replace(QStringLiteral("œ"), QStringLiteral("oe"))
        .replace(QStringLiteral("æ"), QStringLiteral("ae"));
}

} // namespace

// French writers type "oe" and "ae" for the ligatures, and the ligatures for "oe" and "ae":
// either finds the other, whatever the case and the accents.
TEST(SearchText, TheLigaturesFindTheirTwoLettersBothWays)
{
    struct Case {
        const char* text;
        const char* needle;
        bool found;
    };
    const Case cases[] = {
        {"Des œufs au plat", "oeufs", true},
        {"Des oeufs au plat", "œufs", true},
        {"ŒUVRE COMPLÈTE", "oeuvre", true},
        {"Le cœur", "COEUR", true},
        {"ex æquo", "ex aequo", true},
        {"Ex aequo", "æquo", true},
        {"Æsope", "aesope", true},
        {"ǽ", "ae", true},
        {"oeufs", "œufz", false},
        {"Un boeuf", "bœuf", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchText::contains(QString::fromUtf8(c.text), QString::fromUtf8(c.needle)), c.found)
            << c.text << " / " << c.needle;
}

TEST(SearchText, ALongTextFoldsAsItWouldInOnePass)
{
    // Accented letters precomposed and decomposed, marks stacked out of order, ligatures and
    // Roman numerals, Hangul, a letter outside the basic plane, and long runs without ASCII.
    const QStringList pieces = {
        QStringLiteral("Café "),      QStringLiteral("e\u0301\u0323"), QStringLiteral("ﬁn "),
        QStringLiteral("Ⅻ"),          QStringLiteral("Straße\n"),      QStringLiteral("한국어"),
        QStringLiteral("𝔄𝔅"),         QStringLiteral("\u0301"),        QStringLiteral("ÉCOLE. Œuvre æ"),
        QString(5000, QChar(0x00E9)), QStringLiteral("a\u0308\u0301")};
    for (const int stride : {1, 3, 7}) {
        SCOPED_TRACE(stride);
        QString text;
        for (int i = 0; text.size() < 30000; i += stride)
            text += pieces[i % pieces.size()];
        EXPECT_EQ(SearchText::folded(text), foldedAtOnce(text));
    }
    EXPECT_EQ(SearchText::folded(QStringLiteral("Crème BRÛLÉE")), QStringLiteral("creme brulee"));
}

TEST(SearchText, AnyMixOfCharactersFoldsAsItWouldInOnePass)
{
    // Every character of Latin scripts and beyond, and among them combining marks, French
    // typography, other scripts, ligatures, digraphs and letters outside the basic plane.
    QStringList pool;
    for (char16_t c = 1; c < 0x0300; ++c)
        pool << QString(QChar(c));
    pool << QStringLiteral("\u0301") << QStringLiteral("\u0323") << QStringLiteral("\u0308") << QStringLiteral("\u0345")
         << QStringLiteral("’") << QStringLiteral("…") << QStringLiteral("\u202F") << QStringLiteral("€")
         << QStringLiteral("Ω") << QStringLiteral("Ж") << QStringLiteral("한") << QStringLiteral("ﬁ")
         << QStringLiteral("Ⅻ") << QStringLiteral("𝔄") << QStringLiteral("ǅ") << QStringLiteral("İ")
         << QStringLiteral("ẞ") << QStringLiteral("ﬀ") << QStringLiteral("ᾳ") << QStringLiteral("\u0345");
    std::mt19937 random(20261219);
    std::uniform_int_distribution<qsizetype> pick(0, pool.size() - 1);
    std::uniform_int_distribution<int> length(0, 30);
    // The ordinary characters, far more often than the others, as in a text.
    std::uniform_int_distribution<int> ordinary(0, 3);
    for (int i = 0; i < 20000; ++i) {
        QString text;
        for (int n = length(random); n > 0; --n)
            text += ordinary(random) == 0 ? pool[pick(random)] : QString(QChar(char16_t(0x61 + n % 26)));
        ASSERT_EQ(SearchText::folded(text), foldedAtOnce(text)) << text.toStdString();
    }
}

} // namespace tirn
