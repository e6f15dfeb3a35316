/*
 * Describes the selectable icons, draws them and remembers the chosen one. Each icon has a raw
 * name, which serves both as the stored value and as the root of its picture's resource path, and
 * a word count from which it is unlocked. Pictures are rendered on demand by an icon engine and
 * kept in the application-wide pixmap cache. A new choice has to be stored before `applyDockIcon`,
 * which reads the stored value.
 */
#include "ui/settings/AppIconChoice.h"

#include "base/Localization.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>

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
    // Indexed by the enum's value, so the names must follow the declaration order. They are also
    // what is stored: a renamed one would read back as unknown.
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
    // Only the first letter changes: "pierreDeVoix" gives ":/icons/MacIconPierreDeVoix".
    raw[0] = raw[0].toUpper();
    return QStringLiteral(":/icons/MacIcon") + raw;
}

qint64 threshold(AppIconChoice icon)
{
    // In the enum's order. With 1200 words the first five icons are open, up to transcription at
    // 1000; amplification waits for 2500.
    static const qint64 thresholds[] = {0, 0, 200, 350, 1000, 2500, 3000, 15000, 25000};
    return thresholds[int(icon)];
}

namespace {

// One of the shipped pictures, drawn at the size asked for the first time it is asked (a
// settings block shows nine at 32 pixels; the tray and the window ask for a few others).
class AssetIconEngine : public QIconEngine {
public:
    explicit AssetIconEngine(QString asset) : m_asset(std::move(asset)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // The cache is shared by the whole application, hence the prefix. The mode is left out of
        // the key because only the normal picture is cached.
        const QString key = QStringLiteral("tirn-app-icon:%1:%2x%3").arg(m_asset).arg(size.width()).arg(size.height());
        QPixmap drawn;
        if (!QPixmapCache::find(key, &drawn)) {
            // The assets carry no suffix: the reader is told they are SVG.
            QImageReader reader(m_asset, "svg");
            reader.setScaledSize(size);
            drawn = QPixmap::fromImage(reader.read());
            QPixmapCache::insert(key, drawn);
        }
        // A picture that could not be read is returned as it is, there being nothing to derive
        // another mode from.
        if (mode == QIcon::Normal || drawn.isNull())
            return drawn;
        // The other modes as the style makes them from the picture.
        return QIcon(drawn).pixmap(size, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The picture is requested in device pixels: a 32-pixel rectangle at ratio 2 asks for 64
        // pixels, which keeps it sharp.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // The icons are square, so a 48 by 32 request yields 32 by 32 instead of a stretched
        // picture.
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }
    QIconEngine* clone() const override { return new AssetIconEngine(m_asset); }

private:
    QString m_asset;
};

} // namespace

QIcon image(AppIconChoice icon)
{
    return QIcon(new AssetIconEngine(assetName(icon)));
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
    // The empty icon stands for ecoute and makes the next line fall back to the application's own
    // picture.
    const QIcon chosen = icon == AppIconChoice::ecoute ? QIcon() : image(icon);
    QGuiApplication::setWindowIcon(chosen.isNull() ? QIcon(QStringLiteral(":/tirn/tirn.svg")) : chosen);
}

qint64 unlockWordCount()
{
    const qint64 best = SharedDefaults::integer(SharedDefaultsKey::dictatedWordsBest).value_or(0);
    // With a best of 1200 and a snapshot of 900 the answer is 1200, so a smaller snapshot does not
    // lock an icon again.
    return std::max(best, qint64(StatsSnapshot::load().totalWords));
}

QList<AppIconChoice> unlocked(qint64 words)
{
    // Kept in the order of `allCases`, which the rotation uses as its sequence.
    QList<AppIconChoice> out;
    for (AppIconChoice icon : allCases()) {
        if (words >= threshold(icon))
            out.append(icon);
    }
    return out;
}

} // namespace tirn::app_icon
