#pragma once

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QString>

class QLabel;
class QWidget;

namespace tirn {

// How the statistics page writes its figures and draws its small parts, in the interface's
// locale. Main thread.
class StatsFormat {
public:
    static QLocale locale();
    // An integer with the locale's digit grouping.
    static QString grouped(qint64 value);
    // Below a minute "59 s"; from a minute on, abbreviated units from ICU, two at most: hours
    // and minutes from an hour on ("1 h 5 min"), minutes alone below. "—" when there is nothing to say.
    static QString duration(double seconds);
    // The date alone in the locale's abbreviated style ("15 mars 2025").
    static QString abbreviatedDate(const QDateTime& date);
    // The full name of month 1-12 with its first letter in upper case ("Janvier").
    static QString monthName(int month);
    // The full name of weekday 1-7 (1 = Sunday), each word capitalised; "—" outside 1-7.
    static QString weekdayName(qint64 weekday);

    // The platform's named colours ("green", "blue", … "mint"); grey for a name it lacks.
    static QColor named(const QString& name);

    // Text styles of the page, relative to the application font.
    static QFont font(double scale, QFont::Weight weight = QFont::Normal);
    static QFont headline();
    static QFont callout();
    static QFont caption();
    // A label in the secondary (or tertiary) text colour, word-wrapped.
    static QLabel* secondary(const QString& text, const QFont& font, bool tertiary = false, QWidget* parent = nullptr);
    // A symbol in a colour, `size` pixels, centred in a box `boxWidth` wide.
    static QLabel* symbol(const QString& symbolName, const QColor& color, int size, int boxWidth = 0);
};

} // namespace tirn
