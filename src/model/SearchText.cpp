#include "model/SearchText.h"

#include "base/SqliteDatabase.h"

#include <sqlite3.h>

namespace tirn {

namespace {

void foldedInSql(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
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
    return out.toCaseFolded();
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

} // namespace

QString SearchText::folded(const QString& text)
{
    if (text.size() <= foldPieceLength)
        return foldedPiece(text);
    QString out;
    out.reserve(text.size());
    for (qsizetype from = 0; from < text.size();) {
        const qsizetype to = foldPieceEnd(text, from);
        out += foldedPiece(QStringView(text).mid(from, to - from));
        from = to;
    }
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
