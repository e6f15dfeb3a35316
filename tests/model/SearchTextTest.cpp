// The folded form of a long text, made piece by piece, is exactly the fold of the whole: no
// piece ends inside a combining sequence, a surrogate pair or a compatibility form.
#include "model/SearchText.h"

#include <QStringList>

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
    return out.toCaseFolded();
}

} // namespace

TEST(SearchText, ALongTextFoldsAsItWouldInOnePass)
{
    // Accented letters precomposed and decomposed, marks stacked out of order, ligatures and
    // Roman numerals, Hangul, a letter outside the basic plane, and long runs without ASCII.
    const QStringList pieces = {QStringLiteral("Café "),      QStringLiteral("e\u0301\u0323"), QStringLiteral("ﬁn "),
                                QStringLiteral("Ⅻ"),          QStringLiteral("Straße\n"),      QStringLiteral("한국어"),
                                QStringLiteral("𝔄𝔅"),         QStringLiteral("\u0301"),        QStringLiteral("ÉCOLE."),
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

} // namespace tirn
