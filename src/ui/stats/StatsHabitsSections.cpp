/*
 * Builds the records card and the categories card of the statistics page. Records are rows of
 * symbol, title, detail and value, and a row whose figure is missing is left out. Categories are
 * rows with a count, a percentage and a small painted bar, both shares being measured against one
 * total computed before the rows are made. The arithmetic sits in percent() and barWidth(), static
 * functions that need no widget. As with other cards, the caller receives a card without a parent
 * and has to place it.
 */
#include "ui/stats/StatsHabitsSections.h"

#include "base/Localization.h"
#include "ui/stats/StatsCard.h"
#include "ui/stats/StatsFormat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace tirn {

namespace {

struct CategoryStyle {
    QString symbol;
    QString colour;
};

// The switch has no default, so a compiler can warn when a category is added without a style. A
// value that matches no case gets empty strings, and StatsFormat::named() turns the empty colour
// into grey.
CategoryStyle style(TranscriptionCategory c)
{
    switch (c) {
    case TranscriptionCategory::aiPrompt:
        return {QStringLiteral("sparkles"), QStringLiteral("purple")};
    case TranscriptionCategory::otherTask:
        return {QStringLiteral("checklist"), QStringLiteral("orange")};
    case TranscriptionCategory::workMessage:
        return {QStringLiteral("briefcase.fill"), QStringLiteral("blue")};
    case TranscriptionCategory::document:
        return {QStringLiteral("doc.text.fill"), QStringLiteral("indigo")};
    case TranscriptionCategory::email:
        return {QStringLiteral("envelope.fill"), QStringLiteral("teal")};
    case TranscriptionCategory::personalMessage:
        return {QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("pink")};
    }
    return {};
}

QLabel* headline(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(StatsFormat::headline());
    return label;
}

QLabel* value(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(StatsFormat::font(0.95, QFont::DemiBold));
    return label;
}

void addRecordRow(StatsCard* card, const QString& symbol, const QString& colour, const QString& title,
                  const QString& detail, const QString& valueText)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(StatsFormat::symbol(symbol, StatsFormat::named(colour), 16, 22));
    auto* label = new QVBoxLayout;
    label->setSpacing(1);
    auto* titleLabel = new QLabel(title);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(StatsFormat::callout());
    label->addWidget(titleLabel);
    // An empty detail adds no label, so the title is centred alone beside its symbol instead of
    // sitting above a blank line.
    if (!detail.isEmpty())
        label->addWidget(StatsFormat::secondary(detail, StatsFormat::caption(), true));
    // The stretch factor of 1 gives the spare width to the title column and pushes the value to
    // the far edge.
    row->addLayout(label, 1);
    auto* v = value(valueText);
    // Every record's value has the same object name; the title kept as a property tells which
    // record a label belongs to.
    v->setObjectName(QStringLiteral("recordValue"));
    v->setProperty("recordTitle", title);
    row->addWidget(v);
    card->column()->addLayout(row);
}

// A capsule of a category's colour at 60 % opacity, as wide as its share; no track behind it.
// Its colour and width are properties, so that the page can move a bar shown to new figures.
class CategoryBar : public QWidget {
public:
    CategoryBar(const QColor& colour, int filled)
    {
        // The width must agree with the 120 passed to barWidth() in categories(): a larger fill
        // would be cut at the widget's edge.
        setFixedSize(120, 8);
        setProperty("barColour", colour);
        // These are dynamic properties, and setting one does not repaint the widget. Code that
        // changes them on a visible bar has to call update() afterwards.
        setProperty("filledWidth", filled);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const int filled = property("filledWidth").toInt();
        // An empty share paints nothing at all.
        if (filled <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor c = property("barColour").value<QColor>();
        c.setAlphaF(0.6);
        p.setBrush(c);
        // A radius of half the height, 4 px here, makes the ends round.
        p.drawRoundedRect(QRectF(0, 0, filled, height()), height() / 2.0, height() / 2.0);
    }
};

} // namespace

QString StatsHabitsSections::averageDetail(double seconds)
{
    // The translated part begins with a space that separates it from the duration, so a
    // translation has to keep it.
    return QStringLiteral("≈ ") + StatsFormat::duration(seconds) + L(" de parole par dictée");
}

int StatsHabitsSections::percent(qint64 count, qint64 total)
{
    if (total < 1)
        return 0;
    // 1 of 8 is 12.5 and becomes 13. Each share is rounded alone, so a list need not add up to
    // 100: three equal counts give 33 each, 99 in all. The clamp matters when a count is negative
    // or exceeds the total.
    return int(std::clamp<qint64>(StatsPageFigures::roundHalfAway(double(count) / double(total) * 100), 0, 100));
}

int StatsHabitsSections::barWidth(qint64 count, qint64 total, int width)
{
    if (total < 1 || count <= 0)
        return 0;
    // The cast cuts the fraction: 1 of 8 over 120 px gives 15, while 1 of 1000 gives 0.12, hence 0
    // and no bar, although the row still shows its count. Multiplying as doubles avoids integer
    // overflow with large counts.
    return int(std::clamp(double(width) * double(count) / double(total), 0.0, double(width)));
}

StatsCard* StatsHabitsSections::records(const StatsPageFigures::RecordsHabits& r)
{
    auto* card = new StatsCard(10);
    card->setObjectName(QStringLiteral("statsRecords"));
    card->column()->addWidget(headline(L("Records et habitudes")));
    // The date is optional; without it the detail is empty and addRecordRow() leaves that line
    // out.
    const QString longestDetail =
        r.longestDate ? L("dictée le ") + StatsFormat::abbreviatedDate(*r.longestDate) : QString();
    addRecordRow(card, QStringLiteral("trophy.fill"), QStringLiteral("yellow"), L("Plus longue dictée"), longestDetail,
                 StatsFormat::grouped(r.longestWords) + L(" mots"));
    addRecordRow(card, QStringLiteral("chart.bar.fill"), QStringLiteral("indigo"), L("Session moyenne"),
                 averageDetail(r.averageSeconds()), StatsFormat::grouped(r.averageWords()) + L(" mots"));
    // The favourite mode and the busiest day have no neutral value to show, so their rows exist
    // only when the figures supply one.
    if (const auto mode = r.topMode())
        addRecordRow(card, QStringLiteral("slider.horizontal.3"), QStringLiteral("purple"), L("Mode favori"),
                     L("le mode que tu utilises le plus"), *mode);
    if (const auto day = r.topWeekday())
        addRecordRow(card, QStringLiteral("calendar.badge.clock"), QStringLiteral("mint"), L("Jour le plus actif"),
                     L("le jour où tu dictes le plus"), StatsFormat::weekdayName(*day));
    addRecordRow(card, QStringLiteral("sparkles"), QStringLiteral("pink"), L("Améliorées par l'IA"),
                 L("part des dictées passées par l'IA"), QString::number(r.aiSharePercent()) + QStringLiteral(" %"));
    return card;
}

StatsCard* StatsHabitsSections::categories(const std::vector<std::pair<TranscriptionCategory, qint64>>& list)
{
    auto* card = new StatsCard(8);
    card->setObjectName(QStringLiteral("statsCategories"));
    card->column()->addWidget(headline(L("Catégories")));
    qint64 total = 0;
    // Negative counts weigh nothing, and the addition saturates, so a very large list cannot wrap
    // the total round to a negative number.
    for (const auto& [category, count] : list)
        total = StatsPageFigures::saturatingAdd(total, std::max<qint64>(count, 0));
    // If no count is positive the total becomes 1, and each row then shows 0 % and an empty bar.
    total = std::max<qint64>(total, 1);
    for (const auto& [category, count] : list) {
        const CategoryStyle s = style(category);
        const QColor colour = StatsFormat::named(s.colour);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(StatsFormat::symbol(s.symbol, colour, 16, 22));
        auto* name = new QLabel(transcription_category::displayName(category));
        name->setFont(StatsFormat::callout());
        row->addWidget(name);
        row->addStretch();
        row->addWidget(StatsFormat::secondary(QString::number(count), StatsFormat::callout()));
        auto* share = StatsFormat::secondary(QString::number(percent(count, total)) + QStringLiteral(" %"),
                                             StatsFormat::caption());
        share->setObjectName(QStringLiteral("categoryPercent"));
        // A fixed width with right alignment lines the percentages up from row to row and makes
        // the bars start at the same place. Wrapping, which secondary() turns on, is switched off
        // so that the number and its sign stay on one line.
        share->setFixedWidth(42);
        share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        share->setWordWrap(false);
        row->addWidget(share);
        auto* bar = new CategoryBar(colour, barWidth(count, total, 120));
        bar->setObjectName(QStringLiteral("categoryBar"));
        row->addWidget(bar);
        card->column()->addLayout(row);
    }
    return card;
}

} // namespace tirn
