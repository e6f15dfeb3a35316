/*
 * Builds the API cost card and the carbon footprint card of the statistics page from figures that
 * arrive already gathered. Each builder creates a StatsCard without a parent and fills its column
 * from top to bottom, so the order of the calls is the order on screen, and the caller has to
 * place or delete the card it gets. The carbon card asks energyFactor() whether the saving
 * deserves a large figure; its other conditional lines hang on the counts in the summary. The
 * local helpers make the labels and give some of them object names by which they can be found.
 */
#include "ui/stats/StatsCostCarbonSections.h"

#include "base/Localization.h"
#include "core/APIPricing.h"
#include "ui/stats/StatsCard.h"
#include "ui/stats/StatsFormat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace tirn {

namespace {

QLabel* headline(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(StatsFormat::headline());
    return label;
}

// Plain text is forced because QLabel otherwise guesses the format: a name holding markup would be
// rendered instead of shown as written.
QLabel* plain(const QString& text, const QFont& font, const QString& name = {})
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// A row of label-and-value pairs, 24 px apart.
QHBoxLayout* totalsRow(const std::vector<std::tuple<QString, QString, QString>>& pairs)
{
    // The row has no parent yet. addLayout() gives each pair to the row, and the caller must
    // likewise add the row to a layout, which then owns it.
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    // Each tuple holds the label, the value, then the object name given to the value's label.
    for (const auto& [label, value, name] : pairs) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(6);
        pair->addWidget(StatsFormat::secondary(label, StatsFormat::callout()));
        pair->addWidget(plain(value, StatsFormat::font(0.95, QFont::DemiBold), name));
        row->addLayout(pair);
    }
    // The stretch takes the spare width, so the pairs stay together at the start of the row.
    row->addStretch();
    return row;
}

void addCaption(StatsCard* card, const QString& text, bool tertiary = false, const QString& name = {})
{
    QLabel* label = StatsFormat::secondary(text, StatsFormat::caption(), tertiary);
    if (!name.isEmpty())
        label->setObjectName(name);
    card->column()->addWidget(label);
}

} // namespace

StatsCard* StatsCostCarbonSections::costs(const StatsPageFigures& f)
{
    auto* card = new StatsCard(8);
    card->setObjectName(QStringLiteral("statsCosts"));
    card->column()->addWidget(headline(L("Coûts API estimés")));
    // Without usage the card ends here with its headline and one sentence, so no totals or
    // provider rows made of zeros appear.
    if (!f.hasUsage) {
        addCaption(card, L("Aucun appel API enregistré — la transcription locale est gratuite."), false,
                   QStringLiteral("noUsage"));
        return card;
    }
    // The cost fields go to formatCAD() as they are; converting them beforehand would apply a rate
    // twice.
    card->column()->addLayout(totalsRow({
        {L("Ce mois"), APIPricing::formatCAD(f.thisMonthCostUSD), QStringLiteral("costThisMonth")},
        {L("Au total"), APIPricing::formatCAD(f.allTimeCostUSD), QStringLiteral("costAllTime")},
        {L("Appels"), QString::number(f.totalCalls), QStringLiteral("costCalls")},
    }));
    // One line per entry, in the order of costRows. The name labels all share one object name, so
    // a lookup by that name can give several labels.
    for (const StatsPageFigures::CostRow& r : f.costRows) {
        auto* row = new QHBoxLayout;
        row->addWidget(plain(r.name, StatsFormat::callout(), QStringLiteral("costProvider")));
        row->addStretch();
        row->addWidget(StatsFormat::secondary(
            Localization::format(QStringLiteral("%lld appels"), {QString::number(r.calls)}), StatsFormat::callout()));
        row->addWidget(plain(APIPricing::formatCAD(r.costUSD), StatsFormat::font(0.95, QFont::DemiBold)));
        card->column()->addLayout(row);
    }
    addCaption(card, L("Montants ≈ en dollars canadiens (taux fixe sur les prix publics USD)."), true);
    return card;
}

// How many times more energy the cloud reference needs than the device used, or nothing when no
// such claim can be made. With 12 Wh for the reference and 3 Wh local it gives 4; with 12 and 10
// the factor is 1.2, below the threshold, and nothing is returned.
std::optional<double> StatsCostCarbonSections::energyFactor(const CarbonEstimate::Summary& s)
{
    // Written as !(x > 0) rather than x <= 0 so that NaN is refused too. Zero is also refused,
    // which keeps it out of the division below.
    if (!(s.localEnergyWh > 0) || !(s.localReferenceCloudEnergyWh > 0))
        return std::nullopt;
    const double factor = s.localReferenceCloudEnergyWh / s.localEnergyWh;
    // A tiny divisor can still overflow the quotient to infinity, which must not reach the text.
    if (!std::isfinite(factor) || factor < 1.5)
        return std::nullopt;
    return factor;
}

StatsCard* StatsCostCarbonSections::carbon(const CarbonEstimate::Summary& s)
{
    const QLocale locale = StatsFormat::locale();
    auto* card = new StatsCard(8);
    card->setObjectName(QStringLiteral("statsCarbon"));
    card->column()->addWidget(headline(L("Empreinte carbone")));
    if (const auto factor = energyFactor(s)) {
        // The same formatted ratio serves the large figure and the sentence under it, so the two
        // cannot differ by rounding.
        const QString ratio = CarbonEstimate::formatRatio(locale, *factor);
        auto* big =
            plain(QStringLiteral("×") + ratio, StatsFormat::font(2.3, QFont::Black), QStringLiteral("carbonFactor"));
        big->setStyleSheet(QStringLiteral("color: %1").arg(StatsFormat::named(QStringLiteral("green")).name()));
        card->column()->addWidget(big);
        auto* claim = plain(
            Localization::format(QStringLiteral("Tes dictées transcrites sur l'appareil consomment environ %@ fois "
                                                "moins d'énergie qu'en passant par le nuage."),
                                 {ratio}),
            StatsFormat::callout());
        claim->setWordWrap(true);
        card->column()->addWidget(claim);
        addCaption(card,
                   L("Sur tout l'historique connu de l'app, à durée égale, pour les dictées dont le moteur a une "
                     "mesure publiée."));
    }
    // A dash says that nothing could be estimated, which is not the same as a computed mass of
    // zero.
    const QString avoided =
        s.localEstimatedCount >= 1 ? CarbonEstimate::formatMass(locale, s.avoidedGrams) : QStringLiteral("—");
    // One estimated item of either kind is enough to show the sum: 120 g for dictations and 30 g
    // for AI are formatted as 150 g. Both fields are added even if only one kind has estimates, so
    // the other must then hold 0.
    const QString emitted = (s.estimatedCount >= 1 || s.aiEstimatedCalls >= 1)
        ? CarbonEstimate::formatMass(locale, s.emittedGrams + s.aiEmittedGrams)
        : QStringLiteral("—");
    card->column()->addLayout(totalsRow({
        {L("CO₂ évité"), avoided, QStringLiteral("carbonAvoided")},
        {L("CO₂ émis"), emitted, QStringLiteral("carbonEmitted")},
    }));
    // Splits the emitted sum into its two parts. Without AI estimates there is no second part to
    // tell apart, so the line is left out.
    if (s.aiEstimatedCalls >= 1)
        addCaption(card,
                   Localization::format(QStringLiteral("Transcription : %@ · IA : %@."),
                                        {CarbonEstimate::formatMass(locale, s.emittedGrams),
                                         CarbonEstimate::formatMass(locale, s.aiEmittedGrams)}));
    // The same limit as for the avoided mass above: a dash comes with the reason for it, a figure
    // with its definition. Change both conditions together.
    if (s.localEstimatedCount < 1) {
        addCaption(card,
                   L("Aucune dictée transcrite sur l'appareil n'a encore pu être estimée. Les moteurs locaux (système, "
                     "NVIDIA, Whisper hors ligne) évitent d'envoyer l'audio à un centre de données."));
    } else {
        addCaption(
            card,
            L("Ce que ces dictées auraient émis en passant par le nuage (référence : Whisper large-v3-turbo), moins "
              "l'énergie réellement dépensée par l'appareil."));
        // This qualifies the avoided figure, so it belongs in the branch where that figure is
        // shown.
        if (s.aiEstimatedCalls >= 1)
            addCaption(card,
                       L("L'IA n'entre pas dans ce chiffre : un appel d'IA n'a pas d'équivalent local à comparer."));
    }
    // What the sums leave out is stated only when there is something to state, with dictations and
    // AI calls counted apart.
    if (s.unestimatedCount >= 1)
        addCaption(card,
                   Localization::format(
                       QStringLiteral("Dictées non comptées : %@ — moteur sans mesure publiée, dictée encore en "
                                      "attente, ou historique compacté qui n'a pas gardé le moteur."),
                       {locale.toString(s.unestimatedCount)}),
                   false, QStringLiteral("carbonUnestimated"));
    if (s.aiUnestimatedCalls >= 1)
        addCaption(
            card,
            Localization::format(QStringLiteral("Appels d'IA non comptés : %@ — personne ne publie l'énergie de ces "
                                                "modèles (Claude, GPT, Groq)."),
                                 {locale.toString(s.aiUnestimatedCalls)}));
    // Added whatever the counts are, so that no figure on the card stands without its assumptions.
    addCaption(card,
               L("Ordres de grandeur, pas des mesures. Facteurs publics : consommation GPU mesurée des modèles du "
                 "nuage, vitesse "
                 "publiée des moteurs sur appareil × puissance mesurée du processeur de l'ordinateur, énergie par "
                 "requête publiée par "
                 "Google pour une question Gemini médiane, réseau électrique mondial à 458 g CO₂e/kWh. Le transport "
                 "réseau n'est pas "
                 "compté. Les transformations 🪄 lancées depuis le clavier du téléphone ne sont enregistrées "
                 "nulle part : elles manquent au total."),
               true, QStringLiteral("carbonNote"));
    return card;
}

} // namespace tirn
