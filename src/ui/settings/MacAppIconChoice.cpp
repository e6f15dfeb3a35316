/*
 * Ties each icon choice to its stored string, label, SVG resource and word threshold, and makes
 * the stored choice the application's window icon. The string and threshold tables are indexed by
 * the enum's integer value, so they must keep its order. Writing a choice changes the setting
 * alone; applyDockIcon has to run afterwards for the windows to show it.
 */
#include "ui/settings/MacAppIconChoice.h"

#include "base/Localization.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>

namespace tirn::mac_app_icon {

const std::array<MacAppIconChoice, 9>& allCases()
{
    using I = MacAppIconChoice;
    static const std::array<MacAppIconChoice, 9> cases{I::ecoute,        I::classique, I::signal,
                                                       I::pierreDeVoix,  I::transcription, I::amplification,
                                                       I::decision,      I::irisee,    I::aqua};
    return cases;
}

QString rawValue(MacAppIconChoice icon)
{
    // These strings are both the saved setting and the end of the resource path: change one and a
    // saved choice reads as ecoute, and its SVG is no longer found.
    static const char* raws[] = {"ecoute",        "classique", "signal", "pierreDeVoix", "transcription",
                                 "amplification", "decision",  "irisee", "aqua"};
    return QString::fromLatin1(raws[int(icon)]);
}

std::optional<MacAppIconChoice> fromRawValue(const QString& raw)
{
    for (MacAppIconChoice icon : allCases()) {
        if (rawValue(icon) == raw)
            return icon;
    }
    return std::nullopt;
}

QString label(MacAppIconChoice icon)
{
    switch (icon) {
    case MacAppIconChoice::ecoute: return L("Écoute");
    case MacAppIconChoice::classique: return L("Classique");
    case MacAppIconChoice::signal: return L("Signal");
    case MacAppIconChoice::pierreDeVoix: return L("Pierre de voix");
    case MacAppIconChoice::transcription: return L("Transcription");
    case MacAppIconChoice::amplification: return L("Amplification");
    case MacAppIconChoice::decision: return L("Décision");
    case MacAppIconChoice::irisee: return L("Irisée");
    case MacAppIconChoice::aqua: return L("Aqua");
    }
    return {};
}

QString assetName(MacAppIconChoice icon)
{
    QString raw = rawValue(icon);
    // Only the first letter changes, so pierreDeVoix gives ":/icons/MacIconPierreDeVoix".
    raw[0] = raw[0].toUpper();
    return QStringLiteral(":/icons/MacIcon") + raw;
}

qint64 threshold(MacAppIconChoice icon)
{
    // Least words needed, bound included: at 1000 words the first five icons are unlocked, at 999
    // the first four.
    static const qint64 thresholds[] = {0, 0, 200, 350, 1000, 2500, 3000, 15000, 25000};
    return thresholds[int(icon)];
}

QIcon image(MacAppIconChoice icon)
{
    // The assets carry no suffix: the reader is told they are SVG.
    QIcon result;
    // The SVG is drawn anew at each side instead of scaling one bitmap. A failed read skips that
    // size; if all fail the icon stays null, and applyDockIcon falls back to the application's
    // own.
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        QImageReader reader(assetName(icon), "svg");
        reader.setScaledSize(QSize(side, side));
        const QImage rendered = reader.read();
        if (!rendered.isNull())
            result.addPixmap(QPixmap::fromImage(rendered));
    }
    return result;
}

MacAppIconChoice stored()
{
    const auto raw = SettingsSuite::standard().string(QLatin1String(storedKey));
    return raw ? fromRawValue(*raw).value_or(MacAppIconChoice::ecoute) : MacAppIconChoice::ecoute;
}

void store(MacAppIconChoice icon) { SettingsSuite::standard().setString(QLatin1String(storedKey), rawValue(icon)); }

void applyDockIcon()
{
    const MacAppIconChoice icon = stored();
    const QIcon chosen = icon == MacAppIconChoice::ecoute ? QIcon() : image(icon);
    QGuiApplication::setWindowIcon(chosen.isNull() ? QIcon(QStringLiteral(":/tirn/tirn.svg")) : chosen);
}

qint64 unlockWordCount()
{
    const qint64 best = SharedDefaults::integer(SharedDefaultsKey::dictatedWordsBest).value_or(0);
    // The stored best keeps icons unlocked when the snapshot's total is lower.
    return std::max(best, qint64(StatsSnapshot::load().totalWords));
}

QList<MacAppIconChoice> unlocked(qint64 words)
{
    QList<MacAppIconChoice> out;
    for (MacAppIconChoice icon : allCases()) {
        if (words >= threshold(icon))
            out.append(icon);
    }
    return out;
}

} // namespace tirn::mac_app_icon
