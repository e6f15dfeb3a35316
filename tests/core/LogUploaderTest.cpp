/*
 * Covers LogUploader from the choice of days to their posting. The fixture freezes Clock at 14 May
 * 2026, 10:00 UTC, and writes a log of three days, so the days sent and the recorded time can be
 * compared exactly. runIfDue() posts one request per day, oldest first, and records the time of
 * the upload only when the run succeeds; the next run starts from that time. The
 * LogUploaderDaysTest cases call the static helpers directly, without a server.
 */
#include "core/LogUploader.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "core/SharedDefaults.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/RawHttpServer.h"
#include "sync/SyncFolderDocuments.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace tirn;

namespace {

const QString kKey = QStringLiteral("sb_publishable_TESTKEY0123456789abcdefghijklm");
const std::string kPath = "/functions/v1/upload-device-log";

class LogUploaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_now = QDateTime(QDate(2026, 5, 14), QTime(10, 0), Qt::UTC);
        // The override is called after this method has returned, so it holds its own copy of the
        // time.
        const QDateTime now = m_now;
        Clock::setOverride([now] { return now; });
        // Pending log output is flushed first, so that it does not land in the file written next.
        debuglog_testing::flush();
        QFile log(debugLogFilePath());
        // Opening for writing alone empties the file, which removes what earlier tests logged.
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("[2026-05-12T08:00:00Z] [FLOW] avant-hier\n"
                  "[2026-05-13T09:00:00Z] [FLOW] hier\n"
                  "    suite de hier\n"
                  "[2026-05-14T07:00:00Z] [SYNC] aujourd'hui\n");
        log.close();
        m_uploader = std::make_unique<LogUploader>(LogUploader::Config{m_server.baseUrl(), kKey});
    }
    // The override holds for the whole process and would otherwise freeze the time for later
    // tests.
    void TearDown() override { Clock::clearOverride(); }

    static QJsonObject body(const test::FakeHttpServer::Recorded& r)
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
    }
    std::optional<double> lastUpload() { return SharedDefaults::real(SharedDefaultsKey::lastLogUploadAt); }
    // The days come in the order in which the server received them, so comparing with this list
    // checks the sequence as well.
    QStringList sentDays() const
    {
        QStringList days;
        for (const auto& r : m_server.requests())
            days << body(r).value("day").toString();
        return days;
    }

    test::FakeHttpServer m_server;
    std::unique_ptr<LogUploader> m_uploader;
    QDateTime m_now;
};

} // namespace

TEST_F(LogUploaderTest, FirstRunSendsYesterdayAndToday)
{
    m_server.reply(kPath, 200, "{}");
    LogUploader::setUploadEnabled(true);
    EXPECT_TRUE(test::await(m_uploader->runIfDue(false)));

    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, kPath);
        EXPECT_EQ(r.header("authorization"), "Bearer " + kKey.toStdString());
        EXPECT_EQ(r.header("apikey"), kKey.toStdString());
        EXPECT_EQ(r.header("content-type"), "application/json");
        const QJsonObject o = body(r);
        // The day, the content and the five fields that describe the device and application. The
        // exact count makes an extra field fail the test, so nothing more is sent unnoticed.
        EXPECT_EQ(o.size(), 7);
        EXPECT_EQ(o.value("deviceId").toString(), SyncFolderDocuments::deviceID());
        EXPECT_EQ(o.value("platform").toString(), "Linux");
        EXPECT_FALSE(o.value("deviceName").toString().isEmpty());
        EXPECT_FALSE(o.value("model").toString().isEmpty());
        EXPECT_TRUE(o.value("appVersion").toString().endsWith(")"));
    }
    EXPECT_EQ(body(requests[0]).value("day").toString(), "2026-05-13");
    // The indented line has no date and goes with the dated line above it. The line break after
    // the last line is not sent.
    EXPECT_EQ(body(requests[0]).value("content").toString(), "[2026-05-13T09:00:00Z] [FLOW] hier\n    suite de hier");
    EXPECT_EQ(body(requests[1]).value("day").toString(), "2026-05-14");
    // Today's lines may go on with what the application logged since.
    EXPECT_TRUE(body(requests[1]).value("content").toString().startsWith("[2026-05-14T07:00:00Z] [SYNC] aujourd'hui"));
    // The recorded time is that of the overridden clock, in seconds since the epoch.
    EXPECT_EQ(lastUpload(), double(m_now.toSecsSinceEpoch()));

    const QString log = readDebugLog();
    EXPECT_TRUE(log.contains("LOGS envoi réussi (2 jour(s) examiné(s))"));
    // The key goes out in the request headers but must not be written to the log, which is itself
    // uploaded.
    EXPECT_FALSE(log.contains(kKey));

    // Half an hour later nothing is due; a forced run covers the last upload's day through today.
    const QDateTime later = m_now.addSecs(1800);
    Clock::setOverride([later] { return later; });
    m_server.clear();
    EXPECT_FALSE(test::await(m_uploader->runIfDue(false)));
    EXPECT_EQ(m_server.requestCount(), 0u);
    EXPECT_TRUE(test::await(m_uploader->runIfDue(true)));
    // The last upload was earlier on the same day, so the range shrinks to that one day, which is
    // sent again in full.
    EXPECT_EQ(sentDays(), QStringList{"2026-05-14"});
    EXPECT_EQ(lastUpload(), double(later.toSecsSinceEpoch()));
}

TEST_F(LogUploaderTest, FailedRequestStopsTheRun)
{
    m_server.on(kPath, [](const httplib::Request& req, httplib::Response& res) {
        // The search expects compact JSON with no space after the colon, so it depends on how the
        // uploader writes its body.
        const bool today = req.body.find("\"day\":\"2026-05-14\"") != std::string::npos;
        // 201 is chosen because it is a success in HTTP but not here: the uploader accepts 200,
        // and a check for any 2xx status would break this test.
        res.status = today ? 201 : 200;
        res.set_content(today ? "créé" : "{}", "text/plain");
    });
    LogUploader::setUploadEnabled(true);
    SharedDefaults::setReal(double(m_now.addDays(-2).toSecsSinceEpoch()), SharedDefaultsKey::lastLogUploadAt);
    EXPECT_FALSE(test::await(m_uploader->runIfDue(false)));
    // The day of the last upload, yesterday, then today, which fails.
    EXPECT_EQ(sentDays(), (QStringList{"2026-05-12", "2026-05-13", "2026-05-14"}));
    // The recorded time has not moved although two days went through, so the next run covers all
    // three again.
    EXPECT_EQ(lastUpload(), double(m_now.addDays(-2).toSecsSinceEpoch()));
    const QString log = readDebugLog();
    EXPECT_TRUE(log.contains("LOGS envoi échoué (2026-05-14) : HTTP 201 créé")) << log.toStdString();
    EXPECT_FALSE(log.contains(kKey));
}

TEST_F(LogUploaderTest, NothingIsSentWithoutConsentOrConfiguration)
{
    m_server.reply(kPath, 200, "{}");
    // Without consent a run that is not forced sends nothing and records no time.
    EXPECT_FALSE(test::await(m_uploader->runIfDue(false)));
    EXPECT_EQ(m_server.requestCount(), 0u);
    EXPECT_FALSE(lastUpload());

    // A forced run without consent sends today only.
    EXPECT_TRUE(test::await(m_uploader->runIfDue(true)));
    EXPECT_EQ(sentDays(), QStringList{"2026-05-14"});
    m_server.clear();

    LogUploader::setUploadEnabled(true);
    // Clears the time that the forced run has just recorded, so the final state cannot be confused
    // with it.
    SharedDefaults::setReal(std::nullopt, SharedDefaultsKey::lastLogUploadAt);
    // The first configuration lacks the server address, the second the key. Either gap stops even
    // a forced run with consent given.
    for (const auto& config : {LogUploader::Config{{}, kKey}, LogUploader::Config{m_server.baseUrl(), {}}}) {
        LogUploader unconfigured(config);
        EXPECT_FALSE(test::await(unconfigured.runIfDue(true)));
    }
    EXPECT_EQ(m_server.requestCount(), 0u);
}

TEST_F(LogUploaderTest, ASlowUploadThatKeepsMovingIsNotCutOffButSilenceIs)
{
    // A day's worth of log: far more than the socket buffers hold.
    QFile log(debugLogFilePath());
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    // A line is 30 characters of header, 90 of filler and a line break, 121 bytes in all. The 5000
    // lines make 605000 bytes, hence the check below for more than 500000.
    const QByteArray line = "[2026-05-14T08:00:00Z] [FLOW] " + QByteArray(90, 'x') + "\n";
    for (int i = 0; i < 5000; ++i)
        log.write(line);
    log.close();
    LogUploader::setUploadEnabled(true);
    const auto idle = std::chrono::milliseconds(300);

    // A slow link: a few kilobytes every 25 ms, for far longer than the idle time-out.
    test::RawHttpServer slow;
    slow.readSlowly(8192, std::chrono::milliseconds(25));
    // The last two values are the idle time-out and the bound for the whole transfer. At 8192
    // bytes every 25 ms the body takes about 1.9 s, more than six idle time-outs but far below 30
    // s.
    LogUploader patient(LogUploader::Config{slow.baseUrl(), kKey, idle, std::chrono::seconds(30)});
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(test::await(patient.runIfDue(true)));
    EXPECT_GT(clock.elapsed(), 3 * idle.count()) << "the transfer lasted several idle time-outs";
    // All lines of this log are dated today, so there is a single request even if the run looks at
    // other days.
    ASSERT_EQ(slow.requests().size(), 1u);
    EXPECT_GT(slow.requests().front().body.size(), size_t(500000));
    EXPECT_EQ(lastUpload(), double(m_now.toSecsSinceEpoch()));

    // Once the server stops answering, the idle time-out ends the request long before the
    // whole-transfer bound.
    SharedDefaults::setReal(std::nullopt, SharedDefaultsKey::lastLogUploadAt);
    test::RawHttpServer silent;
    silent.neverAnswer();
    LogUploader stalled(LogUploader::Config{silent.baseUrl(), kKey, idle, std::chrono::seconds(30)});
    clock.restart();
    EXPECT_FALSE(test::await(stalled.runIfDue(true)));
    // Half of the 30 s bound, so a pass shows that the idle time-out ended the request. The wide
    // margin over 300 ms allows for a slow machine.
    EXPECT_LT(clock.elapsed(), 15000);
    // A run that timed out leaves no upload time behind.
    EXPECT_FALSE(lastUpload());
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("LOGS envoi échoué (2026-05-14) : ")));
}

TEST(LogUploaderDaysTest, AppVersionAndFallbacks)
{
    EXPECT_EQ(LogUploader::appVersion(QStringLiteral("2.1"), QStringLiteral("45")), QStringLiteral("2.1 (45)"));
    // A missing version or build number is shown as a question mark.
    EXPECT_EQ(LogUploader::appVersion(QString(), QString()), QStringLiteral("? (?)"));
    const QString built = LogUploader::appVersion();
    EXPECT_TRUE(built.startsWith(QStringLiteral(TIRN_VERSION) + QStringLiteral(" ("))) << built.toStdString();
    EXPECT_NE(LogUploader::hardwareModel(), QStringLiteral("Mac"));
    EXPECT_NE(LogUploader::deviceName(), QStringLiteral("Mac"));
}

TEST(LogUploaderDaysTest, DaysOfARun)
{
    const QDateTime now(QDate(2026, 5, 14), QTime(10, 0), Qt::UTC);
    // Both ends are included, so range(today, today) is one day.
    const auto range = [](QDate from, QDate to) {
        QList<QDate> days;
        for (QDate d = from; d <= to; d = d.addDays(1))
            days << d;
        return days;
    };
    const QDate today(2026, 5, 14);
    // With no earlier upload, the run covers yesterday and today.
    EXPECT_EQ(LogUploader::daysToUpload(now, std::nullopt), range(today.addDays(-1), today));
    EXPECT_EQ(LogUploader::daysToUpload(now, now.addSecs(-7200)), range(today, today));
    // The reach is limited to seven days back, so an upload ten days ago gives 7 to 14 May, eight
    // days in all.
    EXPECT_EQ(LogUploader::daysToUpload(now, now.addDays(-10)), range(today.addDays(-7), today));
    // A last upload ten minutes in the future, as after the clock was set back, counts as no
    // upload at all. Four minutes ahead, as below, is tolerated and treated as today.
    EXPECT_EQ(LogUploader::daysToUpload(now, now.addSecs(600)), range(today.addDays(-1), today));
    EXPECT_EQ(LogUploader::daysToUpload(now, now.addSecs(240)), range(today, today));
}

TEST(LogUploaderDaysTest, LinesOfADayFollowTheLocalTimeZone)
{
    ::setenv("TZ", "America/Toronto", 1);
    ::tzset();
    // Toronto is four hours behind UTC in May, so 03:00Z on 14 May is still 23:00 on the 13th, and
    // 05:00Z is 01:00 on the 14th. A line without a readable date belongs to the day of the last
    // dated line above it; the first line here has none above and goes to no day.
    const QStringList lines{"continuation sans en-tête",
                            "[2026-05-14T03:00:00Z] [FLOW] 13 mai à Toronto",
                            "  suite",
                            "[2026-05-14T05:00:00Z] [FLOW] 14 mai",
                            "",
                            "[pas une date] suite",
                            "[2026-05-15T12:00:00Z] [FLOW] 15 mai",
                            "  suite du 15"};
    EXPECT_EQ(LogUploader::linesForDay(lines, QDate(2026, 5, 13)),
              (QStringList{"[2026-05-14T03:00:00Z] [FLOW] 13 mai à Toronto", "  suite"}));
    // The empty line and the bracketed text that is not a date stay with the 14th, and the next
    // real date ends the day.
    EXPECT_EQ(LogUploader::linesForDay(lines, QDate(2026, 5, 14)),
              (QStringList{"[2026-05-14T05:00:00Z] [FLOW] 14 mai", "", "[pas une date] suite"}));
    // The year is padded to four digits.
    EXPECT_EQ(LogUploader::dayString(QDate(987, 3, 4)), "0987-03-04");
}

TEST(LogUploaderDaysTest, LongContentKeepsItsLastWholeLines)
{
    // With its line break a line takes 1000 bytes, so 3000 of them exceed the limit.
    const QString line = QString(999, QLatin1Char('a'));
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines << line;
    const QString capped = LogUploader::capContent(lines.join('\n'));
    EXPECT_LE(capped.toUtf8().size(), LogUploader::maxContentBytes);
    EXPECT_TRUE(capped.startsWith(line));
    // n whole lines joined by line breaks measure 1000n - 1 characters, which leaves 999 here. A
    // line cut in the middle would leave another remainder.
    EXPECT_EQ(capped.size() % 1000, 999);
    // A single line over the limit cannot be kept whole, so nothing is left of it.
    EXPECT_EQ(LogUploader::capContent(QString(3000000, QLatin1Char('x'))), QString());
    EXPECT_EQ(LogUploader::capContent(QStringLiteral("court")), "court");
}

TEST(LogUploaderDaysTest, PrivacyPolicyPageFollowsTheInterfaceLanguage)
{
    const QString site = QStringLiteral("https://example.test/");
    const QString fr = "https://example.test/tirn-privacy/privacy-policy.html";
    const QString en = "https://example.test/tirn-privacy/en/privacy-policy.html";
    // A language chosen in the application wins over the system's list.
    EXPECT_EQ(LogUploader::privacyPolicyURL(site, "en", {"fr-CA"}).toString(), en);
    EXPECT_EQ(LogUploader::privacyPolicyURL(site, "fr-CA", {"en-US"}).toString(), fr);
    EXPECT_EQ(LogUploader::privacyPolicyURL(site, "system", {"en-GB", "fr"}).toString(), en);
    // Under "system" the first preferred language decides. German has no page of its own and falls
    // back to French, even with English next in the list; an empty list does the same.
    EXPECT_EQ(LogUploader::privacyPolicyURL(site, "system", {"de-DE", "en"}).toString(), fr);
    EXPECT_EQ(LogUploader::privacyPolicyURL(site, "system", {}).toString(), fr);
}
