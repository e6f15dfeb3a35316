#include "model/store/SearchText.h"

#include "base/SqliteDatabase.h"

#include <array>

#include <sqlite3.h>

namespace tirn {

namespace {

void foldedInSql(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // A text column holds a blob only where its text is kept elsewhere (in parts): nothing to
    // fold here.
    if (sqlite3_value_type(argv[0]) == SQLITE_BLOB) {
        sqlite3_result_text(context, "", 0, SQLITE_STATIC);
        return;
    }
    const auto* text = static_cast<const char16_t*>(sqlite3_value_text16(argv[0]));
    const int bytes = sqlite3_value_bytes16(argv[0]);
    const QString folded = SearchText::folded(QString::fromUtf16(text, bytes / 2));
    sqlite3_result_text16(context, folded.utf16(), int(folded.size() * 2), SQLITE_TRANSIENT);
}

// Qt's decomposition shifts the rest of the string at each character it decomposes, so one
// pass over a long text takes time in the square of its length: a long text is folded piece
// by piece.
constexpr qsizetype foldPieceLength = 4096;

QString foldedPiece(QStringView piece)
{
    const QString decomposed = piece.toString().normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    // The French ligatures are written out as their two letters, as most people type them:
    // "oeufs" finds "œufs" and "Œufs" finds "oeufs". Unicode keeps them as letters of their own.
    return out.toCaseFolded().replace(QChar(0x0153), QLatin1String("oe")).replace(QChar(0x00E6), QLatin1String("ae"));
}

// Where the piece that starts at `from` may end: before an ASCII character, which decomposes
// to itself and which no reordering of combining marks crosses, so that folding the pieces
// one by one gives exactly the fold of the whole. A piece without one runs on to the next.
qsizetype foldPieceEnd(const QString& text, qsizetype from)
{
    if (text.size() - from <= foldPieceLength)
        return text.size();
    for (qsizetype cut = from + foldPieceLength; cut > from; --cut)
        if (text[cut].unicode() < 0x80)
            return cut;
    for (qsizetype cut = from + foldPieceLength + 1; cut < text.size(); ++cut)
        if (text[cut].unicode() < 0x80)
            return cut;
    return text.size();
}

QString foldedByDecomposition(QStringView text)
{
    if (text.size() <= foldPieceLength)
        return foldedPiece(text);
    const QString whole = text.toString();
    QString out;
    out.reserve(whole.size());
    for (qsizetype from = 0; from < whole.size();) {
        const qsizetype to = foldPieceEnd(whole, from);
        out += foldedPiece(QStringView(whole).mid(from, to - from));
        from = to;
    }
    return out;
}

// Below U+0300, where the combining marks begin, a character's decomposition holds its own
// marks only, which the fold drops: a run of such characters folds one character at a time,
// each as it folds alone, far faster than through the decomposition of the whole run.
constexpr char16_t quickFoldEnd = 0x0300;

class QuickFold {
public:
    QuickFold()
    {
        for (char16_t c = 0; c < quickFoldEnd; ++c) {
            const QString alone = foldedPiece(QString(QChar(c)));
            m_single[c] = alone.size() == 1 ? alone.front().unicode() : manyCharacters;
            if (alone.size() != 1)
                m_many[c] = alone;
        }
    }
    void append(QString& out, QStringView run) const
    {
        qsizetype length = 0;
        for (const QChar c : run)
            length += m_single[c.unicode()] != manyCharacters ? 1 : m_many[c.unicode()].size();
        const qsizetype from = out.size();
        out.resize(from + length);
        QChar* to = out.data() + from;
        for (const QChar c : run) {
            const char16_t single = m_single[c.unicode()];
            if (single != manyCharacters) {
                *to++ = QChar(single);
                continue;
            }
            for (const QChar folded : m_many[c.unicode()])
                *to++ = folded;
        }
    }

private:
    // Not a character of the table's range, nor of any fold of it.
    static constexpr char16_t manyCharacters = 0xFFFF;
    std::array<char16_t, quickFoldEnd> m_single{};
    std::array<QString, quickFoldEnd> m_many;
};

} // namespace

QString SearchText::folded(const QString& text)
{
    static const QuickFold quick;
    QString out;
    out.reserve(text.size());
    // The text is cut before ASCII characters, as the long texts are: a piece with a
    // character past the table's range goes through the decomposition, the others through
    // the table.
    const QStringView whole(text);
    qsizetype start = 0;   // the first character not folded yet
    qsizetype lastCut = 0; // where the last ASCII character at or past `start` stands
    bool quickPiece = true;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        const char16_t c = whole[i].unicode();
        if (c < 0x80) {
            if (i > start && !quickPiece) {
                out += foldedByDecomposition(whole.mid(start, i - start));
                start = i;
                quickPiece = true;
            }
            lastCut = i;
        }
        if (c >= quickFoldEnd && quickPiece) {
            quick.append(out, whole.mid(start, lastCut - start));
            start = lastCut;
            quickPiece = false;
        }
    }
    if (quickPiece)
        quick.append(out, whole.mid(start));
    else
        out += foldedByDecomposition(whole.mid(start));
    return out;
}

bool SearchText::contains(const QString& text, const QString& needle)
{
    return folded(text).contains(folded(needle));
}

bool SearchText::installSqlFunction(SqliteDatabase& db)
{
    const QByteArray name = sqlFunctionName().toUtf8();
    return sqlite3_create_function_v2(db.handle(), name.constData(), 1,
                                      SQLITE_UTF16 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, &foldedInSql,
                                      nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

} // namespace tirn
