/*
 * Sends the debug log to a diagnostics service, one day per request, and remembers when it last
 * succeeded. The timer calls runIfDue, which checks the setting, the configuration and the time
 * since the last upload, then reads the log on a worker pool and passes it to uploadDays. That
 * method picks out each day's lines, caps them and awaits send before going on to the next day.
 * The time of the last upload is stored only when no request failed, so a failed run is repeated
 * from the same starting point.
 */
#include "core/LogUploader.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/DeviceIdentity.h"
#include "base/DeviceModel.h"
#include "base/SettingsSuite.h"
#include "base/StrictUtf8.h"
#include "base/WorkerPool.h"
#include "core/HttpSession.h"
#include "core/SharedDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkRequest>
#include <QTimer>
#include <QtConcurrent>

#include <cmath>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

const QString kTag = QStringLiteral("LOGS");

// Clears the run flag however the run ends.
struct UploadingGuard {
    // A reference, so the destructor clears the uploader's own flag.
    bool& flag;
    ~UploadingGuard() { flag = false; }
};

} // namespace

LogUploader& LogUploader::shared()
{
    // The application object becomes the parent and deletes the uploader, so the first call must
    // come after that object has been created.
    static LogUploader* uploader =
        new LogUploader(Config{QStringLiteral(TIRN_LOG_UPLOAD_BASE_URL), QStringLiteral(TIRN_LOG_UPLOAD_CLIENT_KEY)},
                        QCoreApplication::instance());
    return *uploader;
}

LogUploader::LogUploader(Config config, QObject* parent) : QObject(parent), m_config(std::move(config))
{
}

LogUploader::~LogUploader() = default;

void LogUploader::start()
{
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(dueIntervalSeconds * 1000);
    // The first run comes a full interval after start, not at once. The timer never forces, so the
    // setting and the due check apply to each tick.
    connect(m_timer, &QTimer::timeout, this, [this] { startDetached(runIfDue(false)); });
    m_timer->start();
}

HttpSession& LogUploader::session()
{
    // Created at the first request and then reused, so both timeouts are those of the
    // configuration at that moment.
    if (!m_session)
        m_session = new HttpSession(HttpSession::Config{m_config.idleTimeout, m_config.transferTimeout}, this);
    return *m_session;
}

void LogUploader::setUploadEnabled(bool enabled)
{
    // Stores the setting that runIfDue reads at its next start; it neither begins a run nor stops
    // one under way.
    SharedDefaults::setBoolean(enabled, SharedDefaultsKey::logUploadEnabled);
}

QUrl LogUploader::privacyPolicyURL()
{
    const QString siteBase = QStringLiteral(TIRN_PRIVACY_SITE_URL);
    const QString choice = SettingsSuite::standard()
                               .string(QStringLiteral("murmelbrook.appLanguageChoice"))
                               .value_or(QStringLiteral("system"));
    return privacyPolicyURL(siteBase, choice, QLocale::system().uiLanguages());
}

QUrl LogUploader::privacyPolicyURL(const QString& siteBase, const QString& languageChoice,
                                   const QStringList& preferredLanguages)
{
    bool english = false;
    if (languageChoice == QLatin1String("en"))
        english = true;
    else if (languageChoice != QLatin1String("fr-CA"))
        english = !preferredLanguages.isEmpty() && preferredLanguages.first().startsWith(QLatin1String("en"));
    QString base = siteBase;
    // The paths below begin with a slash, so the ones ending the base are removed, however many
    // there are.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base
                + (english ? QStringLiteral("/tirn-privacy/en/privacy-policy.html")
                           : QStringLiteral("/tirn-privacy/privacy-policy.html")));
}

QCoro::Task<bool> LogUploader::runIfDue(bool force)
{
    const bool enabled = SharedDefaults::boolean(SharedDefaultsKey::logUploadEnabled).value_or(false);
    // Forcing gets past the setting and the due check, but not past a run under way or an
    // incomplete configuration.
    if ((!enabled && !force) || m_isUploading)
        co_return false;
    // Without an endpoint and key from the build there is nowhere to send to.
    if (m_config.baseUrl.isEmpty() || m_config.clientKey.isEmpty())
        co_return false;

    const QDateTime now = Clock::now();
    std::optional<QDateTime> last;
    // The time is stored in seconds and converted to milliseconds here. A value that is not finite
    // counts as never uploaded, since it could not be rounded to an integer.
    if (const auto stored = SharedDefaults::real(SharedDefaultsKey::lastLogUploadAt); stored && std::isfinite(*stored))
        last = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*stored * 1000.0)), Qt::UTC);

    QList<QDate> days;
    if (force && !enabled) {
        // A forced run while the setting is off covers today only, not the earlier days.
        days = {now.toLocalTime().date()};
    } else {
        if (!force && last) {
            // Positive when the stored time lies in the future. An upload 600 s ago gives -600 and
            // is not due; a stored time 3600 s ahead exceeds the 300 s tolerance, as after a clock
            // set back, and does not hold up the run.
            const qint64 ahead = now.secsTo(*last);
            if (ahead <= futureToleranceSeconds && last->secsTo(now) < dueIntervalSeconds)
                co_return false;
        }
        days = daysToUpload(now, last);
    }
    // Set before the first suspension, so a call that arrives while this one is waiting sees it
    // and returns.
    m_isUploading = true;
    UploadingGuard guard{m_isUploading};

    // The log is read on the worker pool so that the main thread is not blocked by it.
    const QString text = co_await QtConcurrent::run(&workerPool(), [] { return readDebugLog(); });
    co_return co_await uploadDays(days, text, now);
}

QCoro::Task<bool> LogUploader::uploadDays(const QList<QDate>& days, const QString& text, const QDateTime& now)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    int sent = 0;
    for (const QDate& day : days) {
        const QStringList dayLines = linesForDay(lines, day);
        if (dayLines.isEmpty())
            continue;
        const QString content = capContent(dayLines.join(QLatin1Char('\n')));
        const auto result = co_await send(dayString(day), content);
        if (!result) {
            debugLog(QStringLiteral("LOGS envoi échoué (") + dayString(day) + QStringLiteral(") : ")
                         + result.error().localizedDescription(),
                     kTag);
            // The first failure ends the run without storing a time. The next run then covers the
            // days already sent as well.
            co_return false;
        }
        ++sent;
    }
    // Stores the time at which the run began, not its end, so lines written during the upload fall
    // after it. It is stored even when no day had lines.
    SharedDefaults::setReal(double(now.toMSecsSinceEpoch()) / 1000.0, SharedDefaultsKey::lastLogUploadAt);
    if (sent > 0)
        debugLog(QStringLiteral("LOGS envoi réussi (%1 jour(s) examiné(s))").arg(days.size()), kTag);
    co_return true;
}

QCoro::Task<Expected<void, Failure>> LogUploader::send(const QString& day, const QString& content)
{
    const Payload payload{
        DeviceIdentity::deviceID(), deviceName(), hardwareModel(), QStringLiteral("Linux"), appVersion(), day, content};
    QNetworkRequest request(QUrl(m_config.baseUrl + QLatin1String(endpointPath)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray key = m_config.clientKey.toUtf8();
    request.setRawHeader("Authorization", "Bearer " + key);
    request.setRawHeader("apikey", key);

    const HttpResult result = co_await session().send(request, "POST", payload.toJson());
    if (!result)
        co_return unexpected(Failure(result.error()));
    // Only 200 counts as success; other 2xx codes are reported as failures too.
    if (result->statusCode == 200)
        co_return Expected<void, Failure>{};
    const int code = result->statusCode > 0 ? result->statusCode : -1;
    // The error text carries at most the first 200 bytes of the answer, and nothing of it when
    // they do not decode.
    const QString start = strict_utf8::decode(result->body.left(200)).value_or(QString());
    co_return unexpected(
        Failure::other(QStringLiteral("LogUploader"), QStringLiteral("HTTP %1 %2").arg(code).arg(start), code));
}

QByteArray LogUploader::Payload::toJson() const
{
    const QJsonObject o{
        {QStringLiteral("deviceId"), deviceId},     {QStringLiteral("deviceName"), deviceName},
        {QStringLiteral("model"), model},           {QStringLiteral("platform"), platform},
        {QStringLiteral("appVersion"), appVersion}, {QStringLiteral("day"), day},
        {QStringLiteral("content"), content},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QList<QDate> LogUploader::daysToUpload(const QDateTime& now, std::optional<QDateTime> last)
{
    // A last upload more than 300 s ahead of the clock is treated as none, which gives yesterday
    // and today.
    if (last && now.secsTo(*last) > futureToleranceSeconds)
        last.reset();
    const QDate today = now.toLocalTime().date();
    const QDate floor = today.addDays(-7);
    // With today the 10th, a last upload on the 8th starts at the 8th, and one three weeks ago
    // starts at the 3rd, which makes eight days. The day of the last upload is included because it
    // may have gained lines since.
    const QDate start = last ? std::max(floor, last->toLocalTime().date()) : today.addDays(-1);
    QList<QDate> days;
    // The start can be tomorrow: at 23:58, a last upload stored as 00:01 is within the tolerance.
    // The minimum brings it back to today, so the loop adds nothing and today is added once below.
    for (QDate cursor = std::min(today, start); cursor < today; cursor = cursor.addDays(1))
        days.append(cursor);
    days.append(today);
    return days;
}

QStringList LogUploader::linesForDay(const QStringList& lines, const QDate& day)
{
    QStringList kept;
    // Lines before the first dated one belong to no known day and are left out.
    bool previousBelongs = false;
    for (const QString& line : lines) {
        // A line without a date keeps the answer of the line before it, so a message of several
        // lines stays whole.
        if (const auto date = debugLogLineDate(line))
            previousBelongs = date->toLocalTime().date() == day;
        if (previousBelongs)
            kept.append(line);
    }
    return kept;
}

QString LogUploader::dayString(const QDate& day)
{
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

QString LogUploader::capContent(const QString& content)
{
    // The limit is in UTF-8 bytes, which can outnumber the characters of the string.
    const QByteArray bytes = content.toUtf8();
    if (bytes.size() <= maxContentBytes)
        return content;
    const QByteArray tail = bytes.right(maxContentBytes);
    // The cut may fall inside a line or even a character. Skipping past the first line feed
    // removes the damaged piece: with a limit of 10, "first\nsecond\nthird" leaves "cond\nthird",
    // which becomes "third". Without a line feed nothing is kept.
    const qsizetype lf = tail.indexOf('\n');
    if (lf < 0)
        return {};
    return QString::fromUtf8(tail.mid(lf + 1));
}

QString LogUploader::hardwareModel()
{
    QFile product(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (product.open(QIODevice::ReadOnly)) {
        // Trimming removes the line end; a blank name falls back to "Linux", as does a file that
        // cannot be opened.
        const QString name = QString::fromUtf8(product.readAll()).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("Linux");
}

QString LogUploader::appVersion()
{
    return appVersion(QStringLiteral(TIRN_VERSION), QStringLiteral(TIRN_BUILD_NUMBER));
}

QString LogUploader::appVersion(const QString& version, const QString& build)
{
    // Each part is replaced on its own: version "1.2" with an empty build gives "1.2 (?)".
    const QString unknown = QStringLiteral("?");
    return (version.isEmpty() ? unknown : version) + QStringLiteral(" (") + (build.isEmpty() ? unknown : build)
        + QLatin1Char(')');
}

QString LogUploader::deviceName()
{
    const QString name = DeviceModel::computerName();
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

} // namespace tirn
