#include "model/SearchText.h"

namespace tirn {

QString SearchText::folded(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    return out.toCaseFolded();
}

bool SearchText::contains(const QString& text, const QString& needle)
{
    return folded(text).contains(folded(needle));
}

} // namespace tirn
