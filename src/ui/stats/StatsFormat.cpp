/*
 * Turns raw numbers, dates and names into the text, fonts, colours and labels that the statistics
 * sections share. Durations and dates go through ICU formatters held in function-level statics and
 * rebuilt when the locale's name changes; grouped integers, month names and weekday names come
 * from QLocale. Text that cannot be produced becomes a dash or a simpler form rather than an
 * error. Because the formatters are shared and unlocked, the calls have to stay on one thread.
 */
#include "ui/stats/StatsFormat.h"

#include "base/Localization.h"
#include "ui/common/SymbolGlyph.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include <cmath>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/unistr.h>

namespace tirn {

namespace {

// QLocale::name() gives language and territory, as in "fr_CA", a form that ICU parses.
icu::Locale icuLocale()
{
    return icu::Locale(StatsFormat::locale().name().toUtf8().constData());
}

// ICU's formatters take milliseconds to make: one of each per locale, kept (main thread).
const icu::MeasureFormat* measureFormat()
{
    static QString name;
    static std::unique_ptr<icu::MeasureFormat> format;
    const QString wanted = StatsFormat::locale().name();
    if (!format || name != wanted) {
        UErrorCode status = U_ZERO_ERROR;
        format = std::make_unique<icu::MeasureFormat>(icuLocale(), UMEASFMT_WIDTH_SHORT, status);
        if (U_FAILURE(status))
            format.reset();
        name = wanted;
    }
    return format.get();
}

icu::DateFormat* mediumDateFormat()
{
    static QString name;
    static std::unique_ptr<icu::DateFormat> format;
    const QString wanted = StatsFormat::locale().name();
    if (!format || name != wanted) {
        // ICU hands over ownership of the new object, or null if it fails, which the caller has to
        // check.
        format.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale()));
        name = wanted;
    }
    return format.get();
}

QString fromIcu(const icu::UnicodeString& text)
{
    // ICU's buffer is UTF-16 but need not end with a zero, so the length is passed. QString copies
    // the characters, and the result outlives `text`.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

// One unit in ICU's abbreviated width ("5 min", "1 h"); nothing when ICU fails.
QString unitText(const icu::MeasureFormat& format, double amount, icu::MeasureUnit* unit)
{
    UErrorCode status = U_ZERO_ERROR;
    // The measure adopts `unit` and deletes it, so callers pass a newly created unit and must not
    // free or reuse it.
    const icu::Measure measure(icu::Formattable(amount), unit, status);
    if (U_FAILURE(status))
        return {};
    icu::UnicodeString out;
    icu::FieldPosition position;
    format.formatMeasures(&measure, 1, out, position, status);
    return U_FAILURE(status) ? QString() : fromIcu(out);
}

// Any character that is not a letter starts a new word, a hyphen included: "segunda-feira" becomes
// "Segunda-Feira".
QString capitalisedWords(const QString& text)
{
    QString out = text.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (c.isLetter()) {
            if (start)
                c = c.toUpper();
            start = false;
        } else {
            start = true;
        }
    }
    return out;
}

} // namespace

QLocale StatsFormat::locale()
{
    return Localization::locale();
}

QString StatsFormat::grouped(qint64 value)
{
    return locale().toString(value);
}

QString StatsFormat::duration(double seconds)
{
    // The finite test also keeps NaN and infinity away from the integer casts below, where their
    // conversion would be undefined.
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("—");
    // Fractions are cut, not rounded: 59.9 gives "59 s" and never "60 s".
    if (seconds < 60)
        return QString::number(qint64(seconds)) + QStringLiteral(" s");
    const icu::MeasureFormat* formatter = measureFormat();
    if (!formatter)
        return QStringLiteral("—");
    const icu::MeasureFormat& format = *formatter;
    UErrorCode status = U_ZERO_ERROR;
    // Whole minutes, cut as well. 3900 s gives 65 minutes, split below into 1 hour and 5 minutes;
    // 3599 s gives 59 minutes and stays in the branch without hours.
    const qint64 minutesTotal = qint64(seconds / 60);
    QStringList parts;
    if (seconds >= 3600) {
        const qint64 hours = minutesTotal / 60;
        const qint64 minutes = minutesTotal % 60;
        parts << unitText(format, double(hours), icu::MeasureUnit::createHour(status));
        // A full hour is written alone: 7200 s gives hours 2 and no "0 min".
        if (minutes > 0)
            parts << unitText(format, double(minutes), icu::MeasureUnit::createMinute(status));
    } else {
        parts << unitText(format, double(minutesTotal), icu::MeasureUnit::createMinute(status));
    }
    // A unit that ICU could not format comes back empty. Dropping it avoids a stray space, and the
    // dash appears only if nothing is left.
    parts.removeAll(QString());
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QLatin1Char(' '));
}

QString StatsFormat::abbreviatedDate(const QDateTime& date)
{
    icu::DateFormat* format = mediumDateFormat();
    // Without an ICU formatter the date falls back to Qt's short style, taken in local time.
    if (!format)
        return locale().toString(date.toLocalTime().date(), QLocale::ShortFormat);
    icu::UnicodeString out;
    // UDate counts milliseconds since the epoch as a double, so the value needs no scaling.
    format->format(UDate(double(date.toMSecsSinceEpoch())), out);
    return fromIcu(out);
}

QString StatsFormat::monthName(int month)
{
    QString name = locale().monthName(month, QLocale::LongFormat);
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

QString StatsFormat::weekdayName(qint64 weekday)
{
    if (weekday < 1 || weekday > 7)
        return QStringLiteral("—");
    // Qt counts from Monday (1) to Sunday (7).
    const int qtDay = weekday == 1 ? 7 : int(weekday - 1);
    // The input week starts on Sunday, so the conversion above maps 1 to 7, 2 to 1 and 7 to 6.
    return capitalisedWords(locale().dayName(qtDay, QLocale::LongFormat));
}

QColor StatsFormat::named(const QString& name)
{
    static const QHash<QString, QColor> colours = {
        {QStringLiteral("green"), QColor(0x34, 0xc7, 0x59)},  {QStringLiteral("blue"), QColor(0x00, 0x7a, 0xff)},
        {QStringLiteral("red"), QColor(0xff, 0x3b, 0x30)},    {QStringLiteral("orange"), QColor(0xff, 0x95, 0x00)},
        {QStringLiteral("indigo"), QColor(0x58, 0x56, 0xd6)}, {QStringLiteral("purple"), QColor(0xaf, 0x52, 0xde)},
        {QStringLiteral("teal"), QColor(0x30, 0xb0, 0xc7)},   {QStringLiteral("yellow"), QColor(0xff, 0xcc, 0x00)},
        {QStringLiteral("pink"), QColor(0xff, 0x2d, 0x55)},   {QStringLiteral("cyan"), QColor(0x32, 0xad, 0xe6)},
        {QStringLiteral("mint"), QColor(0x00, 0xc7, 0xbe)},
    };
    // The default also serves an empty name, such as that of a category without a style.
    return colours.value(name, QColor(0x8e, 0x8e, 0x93));
}

QFont StatsFormat::font(double scale, QFont::Weight weight)
{
    QFont f = QApplication::font();
    // A font sized in pixels reports a point size of -1; 10 points then stand in, since a negative
    // size cannot be scaled.
    const double base = f.pointSizeF() > 0 ? f.pointSizeF() : 10;
    f.setPointSizeF(base * scale);
    f.setWeight(weight);
    return f;
}

QFont StatsFormat::headline()
{
    return font(1.0, QFont::DemiBold);
}

QFont StatsFormat::callout()
{
    return font(0.95);
}

QFont StatsFormat::caption()
{
    return font(0.85);
}

QLabel* StatsFormat::secondary(const QString& text, const QFont& f, bool tertiary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(f);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QPalette p = label->palette();
    QColor colour = p.color(QPalette::WindowText);
    // Fading the palette's own text colour, rather than naming a grey, keeps the label in tune
    // with a light or dark palette.
    colour.setAlphaF(tertiary ? 0.45 : 0.65);
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

QLabel* StatsFormat::symbol(const QString& symbolName, const QColor& color, int size, int boxWidth)
{
    auto* label = new QLabel;
    // The pixmap is made for the highest pixel ratio among the screens, or 1 when there is no
    // application object.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    label->setPixmap(SymbolGlyph::pixmap(symbolName, color, size, ratio));
    // What the glyph is, so that a page updating its labels knows when to swap it.
    label->setProperty("symbolName", symbolName);
    label->setProperty("symbolColour", color);
    label->setAlignment(Qt::AlignCenter);
    if (boxWidth > 0)
        label->setFixedWidth(boxWidth);
    return label;
}

} // namespace tirn
