#pragma once

#include "base/Expected.h"
#include "base/Failure.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

class QTimer;

namespace tirn {

class HttpSession;

// With the user's consent, sends the debug log to the diagnostics service, one request per
// local calendar day that has lines, at most once an hour. Main thread.
class LogUploader : public QObject {
    Q_OBJECT
public:
    struct Config {
        QString baseUrl;   // the service's base address; empty: nothing is ever sent
        QString clientKey; // the publishable client key; empty: nothing is ever sent
        // A request fails after this long without a byte moving either way…
        std::chrono::milliseconds idleTimeout{std::chrono::seconds(30)};
        // …or when the whole transfer takes longer: a day's log on a slow link may take minutes.
        std::chrono::milliseconds transferTimeout{std::chrono::minutes(10)};
    };

    static constexpr const char* endpointPath = "/functions/v1/upload-device-log";
    static constexpr int dueIntervalSeconds = 3600;
    static constexpr int futureToleranceSeconds = 300;
    static constexpr qsizetype maxContentBytes = 2000000;

    // The one uploader of the run, configured by the build settings.
    static LogUploader& shared();
    explicit LogUploader(Config config, QObject* parent = nullptr);
    ~LogUploader() override;

    // Whether the build names a service to send to: without one nothing is ever sent, and
    // nothing offers to.
    bool isConfigured() const { return !m_config.baseUrl.isEmpty() && !m_config.clientKey.isEmpty(); }

    // The hourly timer; a second call does nothing.
    void start();
    bool isStarted() const { return m_timer != nullptr; }

    // True when the run completed (or had nothing to send); false when it was not due, had
    // no consent, was not configured, overlapped another run, or a request failed.
    QCoro::Task<bool> runIfDue(bool force);

    static void setUploadEnabled(bool enabled);

    // The privacy-policy page in the interface language, under the site of the build setting.
    static QUrl privacyPolicyURL();
    static QUrl privacyPolicyURL(const QString& siteBase, const QString& languageChoice,
                                 const QStringList& preferredLanguages);

    struct Payload {
        QString deviceId;
        QString deviceName;
        QString model;
        QString platform;
        QString appVersion;
        QString day;
        QString content;
        QByteArray toJson() const;
    };

    // The local days a run covers, ascending: from the day of the last upload (at most 7 days
    // back; yesterday when never) through today.
    static QList<QDate> daysToUpload(const QDateTime& now, std::optional<QDateTime> last);
    // The lines of the day: headed lines of that local day and the lines that continue them.
    static QStringList linesForDay(const QStringList& lines, const QDate& day);
    static QString dayString(const QDate& day);
    // The last `maxContentBytes` bytes from the first whole line on, when the content is longer.
    static QString capContent(const QString& content);
    static QString hardwareModel();
    // "version (build)", either written "?" when the build does not say.
    static QString appVersion();
    static QString appVersion(const QString& version, const QString& build);
    static QString deviceName();

private:
    QCoro::Task<Expected<void, Failure>> send(const QString& day, const QString& content);
    QCoro::Task<bool> uploadDays(const QList<QDate>& days, const QString& text, const QDateTime& now);
    HttpSession& session();

    Config m_config;
    QTimer* m_timer = nullptr;
    HttpSession* m_session = nullptr;
    bool m_isUploading = false;
};

} // namespace tirn
