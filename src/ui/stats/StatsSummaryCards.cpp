/*
 * Builds the tiles of headline figures, all in the constructor, in the order they appear in the
 * grid. Values come from the all-time totals, the page figures and an optional rank, and are
 * turned into text before addCard() lays them out. There is no update method: StatsView builds a
 * fresh set, then either copies its texts into the shown one or swaps the whole widget when the
 * two differ in structure.
 */
#include "ui/stats/StatsSummaryCards.h"

#include "base/Localization.h"
#include "ui/common/AdaptiveGridLayout.h"
#include "ui/common/ElidedLabel.h"
#include "ui/stats/StatsCard.h"
#include "ui/stats/StatsFormat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace tirn {

StatsSummaryCards::StatsSummaryCards(const BackupStats& totals, const StatsPageFigures& figures,
                                     const std::optional<QString>& rankText, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("statsSummaryCards"));
    // Passing this as parent installs the grid as the widget's layout. addCard() finds it through
    // layout(), so it must exist before the first card.
    new AdaptiveGridLayout(170, 12, this);
    // For the record and the monthly average, zero means there is nothing to show yet, so they get
    // a dash; the plain counters print 0.
    const auto dash = [](qint64 n) { return n >= 1 ? StatsFormat::grouped(n) : QStringLiteral("—"); };
    addCard(QStringLiteral("clock.badge.checkmark"), QStringLiteral("green"), L("Temps économisé"),
            timeSavedText(totals.timeSavedSeconds), L("vs frappe à 38 mots/min"));
    addCard(QStringLiteral("text.alignleft"), QStringLiteral("blue"), L("Mots dictés"),
            StatsFormat::grouped(totals.totalWords), L("au total"));
    addCard(QStringLiteral("mic.fill"), QStringLiteral("red"), L("Dictées"), StatsFormat::grouped(totals.totalCount),
            L("enregistrements"));
    addCard(QStringLiteral("speedometer"), QStringLiteral("orange"), L("Mots / minute"),
            speedText(totals.averageWordsPerMinute), L("vitesse moyenne"));
    addCard(QStringLiteral("keyboard.fill"), QStringLiteral("indigo"), L("Frappes évitées"),
            StatsFormat::grouped(totals.totalKeystrokesSaved), L("caractères dictés"));
    addCard(QStringLiteral("wand.and.stars"), QStringLiteral("purple"), L("Corrections IA"),
            StatsFormat::grouped(totals.totalAIFixes), L("au total"));
    addCard(QStringLiteral("calendar"), QStringLiteral("teal"), L("Mots ce mois"),
            StatsFormat::grouped(totals.thisMonthWords), L("mois en cours"));
    addCard(QStringLiteral("trophy.fill"), QStringLiteral("yellow"), L("Classement"),
            rankText.value_or(QStringLiteral("—")), L("position mondiale"));
    addCard(QStringLiteral("crown.fill"), QStringLiteral("pink"), L("Plus longue dictée"),
            dash(figures.records.longestWords), L("mots en une dictée"));
    addCard(QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("cyan"), L("Mots / mois"),
            dash(figures.averageMonthlyWords), L("moyenne des mois actifs"));
    // The last two tiles exist only for counts of at least one. When one appears or goes, the
    // number of child widgets changes, and StatsView replaces the block instead of updating it in
    // place.
    if (figures.offlineCount >= 1)
        addCard(QStringLiteral("airplane"), QStringLiteral("red"), L("Hors-ligne"),
                StatsFormat::grouped(figures.offlineCount), L("dictées"));
    if (figures.failedCount >= 1)
        addCard(QStringLiteral("exclamationmark.arrow.circlepath"), QStringLiteral("mint"), L("Dictées échouées"),
                StatsFormat::grouped(figures.failedCount), L("gardées pour relance"));
}

QString StatsSummaryCards::timeSavedText(double seconds)
{
    // The finite test also catches NaN, which would slip past the comparison with zero. Zero
    // itself is valid and is formatted as a duration.
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("—");
    return StatsFormat::duration(seconds);
}

QString StatsSummaryCards::speedText(double wordsPerMinute)
{
    // Unlike the time saved, a speed of zero counts as unknown.
    if (!std::isfinite(wordsPerMinute) || !(wordsPerMinute > 0))
        return QStringLiteral("—");
    // Converting a double beyond the range of qint64 is undefined, so the value is capped just
    // below that limit first. The cast drops the fraction: 142.9 gives "142".
    return QString::number(qint64(std::min(wordsPerMinute, 9.0e18)));
}

void StatsSummaryCards::addCard(const QString& symbol, const QString& colour, const QString& title,
                                const QString& value, const QString& subtitle)
{
    auto* card = new StatsCard(8, this);
    card->setObjectName(QStringLiteral("statCard"));
    // StatsView compares and copies these dynamic properties along with the label texts when it
    // updates a shown card from a fresh one.
    card->setProperty("cardTitle", title);
    card->setProperty("cardValue", value);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(StatsFormat::symbol(symbol, StatsFormat::named(colour), 14));
    header->addWidget(StatsFormat::secondary(title, StatsFormat::font(0.92, QFont::DemiBold)));
    header->addStretch();
    card->column()->addLayout(header);
    // One line, a value wider than the card ended by "…" (whole in its tool tip and to a reader).
    auto* valueLabel = new ElidedLabel(value);
    // Object names take part in StatsView's structure check, so they stay the same whatever the
    // value.
    valueLabel->setObjectName(QStringLiteral("statCardValue"));
    valueLabel->setFont(StatsFormat::font(2.0, QFont::Black));
    card->column()->addWidget(valueLabel);
    card->column()->addWidget(StatsFormat::secondary(subtitle, StatsFormat::font(0.85), true));
    layout()->addWidget(card);
}

} // namespace tirn
