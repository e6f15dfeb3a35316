#pragma once

#include <QString>

namespace tirn {

class SqliteDatabase;

// The form in which searchable text is stored beside its column and needles are compared:
// accents dropped, case folded, compatibility forms unified ("Café" and "CAFE" both give
// "cafe"), the ligatures œ and æ written out ("Œuf" gives "oeuf"). Changing the rules means
// raising `rulesVersion`: stores then fold every row again into a column of that version.
class SearchText {
public:
    static constexpr int rulesVersion = 2;
    static QString folded(const QString& text);
    // The localised standard containment: `needle` occurs in `text` once both are folded.
    static bool contains(const QString& text, const QString& needle);
    // The SQL function `folded` is known by on the connections it is installed on, for the
    // rows a search reads through their text.
    static QString sqlFunctionName() { return QStringLiteral("tirn_folded"); }
    static bool installSqlFunction(SqliteDatabase& db);
};

} // namespace tirn
