#include "ui/settings/AppIconChoice.h"

#include "base/Localization.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"

#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QPixmap>

namespace tirn::app_icon {

const std::array<AppIconChoice, 9>& allCases()
{
    using I = AppIconChoice;
    static const std::array<AppIconChoice, 9> cases{I::ecoute,       I::classique,     I::signal,
                                                    I::pierreDeVoix, I::transcription, I::amplification,
                                                    I::decision,     I::irisee,        I::aqua};
    return cases;
}

QString rawValue(AppIconChoice icon)
{
    static const char* raws[] = {"ecoute",        "classique", "signal", "pierreDeVoix", "transcription",
                                 "amplification", "decision",  "irisee", "aqua"};
    return QString::fromLatin1(raws[int(icon)]);
}

std::optional<AppIconChoice> fromRawValue(const QString& raw)
{
    for (AppIconChoice icon : allCases()) {
        if (rawValue(icon) == raw)
            return icon;
    }
    return std::nullopt;
}

QString label(AppIconChoice icon)
{
    switch (icon) {
    case AppIconChoice::ecoute:
        return L("Écoute");
    case AppIconChoice::classique:
        return L("Classique");
    case AppIconChoice::signal:
        return L("Signal");
    case AppIconChoice::pierreDeVoix:
        return L("Pierre de voix");
    case AppIconChoice::transcription:
        return L("Transcription");
    case AppIconChoice::amplification:
        return L("Amplification");
    case AppIconChoice::decision:
        return L("Décision");
    case AppIconChoice::irisee:
        return L("Irisée");
    case AppIconChoice::aqua:
        return L("Aqua");
    }
    return {};
}

QString assetName(AppIconChoice icon)
{
    QString raw = rawValue(icon);
    raw[0] = raw[0].toUpper();
    return QStringLiteral(":/icons/MacIcon") + raw;
}

qint64 threshold(AppIconChoice icon)
{
    static const qint64 thresholds[] = {0, 0, 200, 350, 1000, 2500, 3000, 15000, 25000};
    return thresholds[int(icon)];
}

QIcon image(AppIconChoice icon)
{
    // The pictures ship with the program: each is drawn once a run, at every size, not each
    // time the settings are built.
    static QHash<int, QIcon> drawn;
    if (const auto known = drawn.constFind(int(icon)); known != drawn.constEnd())
        return *known;
    // The assets carry no suffix: the reader is told they are SVG.
    QIcon result;
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        QImageReader reader(assetName(icon), "svg");
        reader.setScaledSize(QSize(side, side));
        const QImage rendered = reader.read();
        if (!rendered.isNull())
            result.addPixmap(QPixmap::fromImage(rendered));
    }
    drawn.insert(int(icon), result);
    return result;
}

AppIconChoice stored()
{
    const auto raw = SettingsSuite::standard().string(QLatin1String(storedKey));
    return raw ? fromRawValue(*raw).value_or(AppIconChoice::ecoute) : AppIconChoice::ecoute;
}

void store(AppIconChoice icon)
{
    SettingsSuite::standard().setString(QLatin1String(storedKey), rawValue(icon));
}

void applyDockIcon()
{
    const AppIconChoice icon = stored();
    const QIcon chosen = icon == AppIconChoice::ecoute ? QIcon() : image(icon);
    QGuiApplication::setWindowIcon(chosen.isNull() ? QIcon(QStringLiteral(":/tirn/tirn.svg")) : chosen);
}

qint64 unlockWordCount()
{
    const qint64 best = SharedDefaults::integer(SharedDefaultsKey::dictatedWordsBest).value_or(0);
    return std::max(best, qint64(StatsSnapshot::load().totalWords));
}

QList<AppIconChoice> unlocked(qint64 words)
{
    QList<AppIconChoice> out;
    for (AppIconChoice icon : allCases()) {
        if (words >= threshold(icon))
            out.append(icon);
    }
    return out;
}

} // namespace tirn::app_icon
