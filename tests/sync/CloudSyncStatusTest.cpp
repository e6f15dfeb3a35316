// The status kept from the mirror's events, its log lines and its texts.
#include "sync/CloudSyncStatus.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/NotificationCenter.h"
#include "base/ProcessLog.h"
#include "support/Await.h"
#include "sync/MirroringEvent.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;

namespace {

// Feeds events to the sync status and checks what it makes of them: the busy flag, the times of
// the last import and export, the last error, the log lines and the text shown to the user. An
// event is given as a kind (0 setup, 1 import, 2 export), whether it has finished, whether it
// succeeded, and an optional error. Most tests call a status object of their own directly; the
// last two go through the notification center and the shared status, which listens only after its
// start. The formatting of errors and the filter over the process log are static functions, tested
// on their own.
QString logText()
{
    debuglog_testing::flush();
    return readDebugLog();
}

// Counts the posts of one name for as long as it lives. The context object ends the connection
// with it, so the lambda never uses a counter that is gone.
struct PostCounter {
    PostCounter(const QString& name)
    {
        // The name is captured by copy because the constructor's reference may not outlive the
        // call.
        QObject::connect(&NotificationCenter::instance(), &NotificationCenter::posted, &context,
                         [this, name](const QString& posted, const QVariantMap&) { count += posted == name ? 1 : 0; });
    }
    int count = 0;
    QObject context;
};

TEST(CloudSyncStatus, ImportSetsBusyThenTimeLogsTheFirstSuccessOnceAndPostsEveryTime)
{
    CloudSyncStatus status;
    PostCounter imports(NotificationCenter::cloudKitImportSucceeded);
    // An event that has not finished only marks the status busy; its success flag is not yet a
    // result.
    status.applyEvent(1, false, false, std::nullopt);
    EXPECT_TRUE(status.isBusy());
    status.applyEvent(1, true, true, std::nullopt);
    EXPECT_FALSE(status.isBusy());
    ASSERT_TRUE(status.lastImportAt().has_value());
    EXPECT_FALSE(status.lastExportAt().has_value());
    status.applyEvent(1, true, true, std::nullopt);
    // Two successful imports give two posts but one log line, since the line is for the first
    // success of the launch.
    EXPECT_EQ(imports.count, 2);
    EXPECT_EQ(logText().count(QStringLiteral("[SYNC] CLOUDKIT import réussi (premier de ce lancement)")), 1);
    // The time is shown in local time and in the locale's short format, so the expected text is
    // built the same way and does not depend on the machine's settings.
    EXPECT_EQ(status.statusText(),
              QStringLiteral("Dernière réception : ")
                  + QLocale().toString(status.lastImportAt()->toLocalTime().time(), QLocale::ShortFormat));
}

TEST(CloudSyncStatus, FailedExportLogsTheProcessLogLaterAndTheNextSuccessTheRecovery)
{
    // Written before the failure, so that it is already in the process log when the status looks
    // there for the cause.
    ProcessLog::write(ProcessLog::cloudSubsystem, QStringLiteral("export"), ProcessLog::Level::error,
                      QStringLiteral("CKError 4 pendant l'envoi"));
    CloudSyncStatus status;
    // Gives the status an import time, which the text must show again once the error below has
    // been cleared.
    status.applyEvent(1, true, true, std::nullopt);
    status.applyEvent(2, true, false, QStringLiteral("CKError 3 (networkUnavailable)"));
    EXPECT_EQ(status.lastErrorDescription(), QStringLiteral("CKError 3 (networkUnavailable)"));
    EXPECT_EQ(status.statusText(),
              QStringLiteral("Dernière erreur du dossier de synchronisation : CKError 3 (networkUnavailable)"));
    EXPECT_TRUE(logText().contains(
        QStringLiteral("[SYNC] CLOUDKIT événement en échec (export) : CKError 3 (networkUnavailable)")));
    // About 0.8 s later, off the main thread.
    EXPECT_FALSE(logText().contains(QStringLiteral("CLOUDKIT journal système")));
    ASSERT_TRUE(spinUntil([] {
        return logText().contains(
            QStringLiteral("CLOUDKIT journal système (1 ligne(s)) :\n  [export] CKError 4 pendant l'envoi"));
    }));

    // A success of any of these kinds clears the error: here a setup ends the failure of an
    // export. Its line reports the recovery and takes the place of the first-success line, which
    // must not appear as well.
    status.applyEvent(0, true, true, std::nullopt);
    EXPECT_TRUE(logText().contains(QStringLiteral("[SYNC] CLOUDKIT reprise : setup réussi (précédent échec effacé)")));
    EXPECT_FALSE(logText().contains(QStringLiteral("CLOUDKIT setup réussi (premier")));
    EXPECT_FALSE(status.lastErrorDescription().has_value());
    EXPECT_TRUE(status.statusText().startsWith(QStringLiteral("Dernière réception : ")));
}

TEST(CloudSyncStatus, EmptyProcessLogIsSaidSo)
{
    // The process log is shared by the whole process, so an error left in it would be reported in
    // place of the message for an empty result.
    ProcessLog::clear();
    CloudSyncStatus status;
    status.applyEvent(2, true, false, QStringLiteral("x"));
    ASSERT_TRUE(spinUntil([] {
        return logText().contains(QStringLiteral(
            "CLOUDKIT journal système : aucune ligne CoreData/CloudKit d'erreur dans les 30 dernières secondes"));
    }));
}

TEST(CloudSyncStatus, SmallCases)
{
    CloudSyncStatus status;
    EXPECT_EQ(status.statusText(),
              QStringLiteral("Synchronisation continue via le dossier de synchronisation — active en arrière-plan."));
    // A failure without an error changes nothing.
    status.applyEvent(2, true, false, std::nullopt);
    EXPECT_FALSE(status.lastErrorDescription().has_value());
    // A setup sets no time, posts nothing, but counts as the first success of its kind.
    PostCounter imports(NotificationCenter::cloudKitImportSucceeded);
    status.applyEvent(0, true, true, std::nullopt);
    EXPECT_FALSE(status.lastImportAt() || status.lastExportAt());
    EXPECT_EQ(imports.count, 0);
    status.applyEvent(2, true, true, std::nullopt);
    // With an export time and no import time, the text speaks of the last sending.
    EXPECT_TRUE(status.statusText().startsWith(QStringLiteral("Dernier envoi : ")));
    // A kind outside the known ones is still logged as a failure, named by its number.
    status.applyEvent(7, true, false, QStringLiteral("bizarre"));
    EXPECT_TRUE(logText().contains(QStringLiteral("CLOUDKIT événement en échec (événement 7) : bizarre")));
    EXPECT_EQ(logText().count(QStringLiteral("CLOUDKIT setup réussi (premier de ce lancement)")), 1);
}

TEST(CloudSyncStatus, ErrorNames)
{
    // Codes without a name of their own, 0 and negative ones included, come back as the word code
    // and the number.
    const struct {
        int code;
        const char* name;
    } cases[] = {{2, "partialFailure"},
                 {3, "networkUnavailable"},
                 {9, "notAuthenticated"},
                 {25, "quotaExceeded"},
                 {36, "accountTemporarilyUnavailable"},
                 {5, "code 5"},
                 {0, "code 0"},
                 {-1, "code -1"}};
    for (const auto& c : cases)
        EXPECT_EQ(CloudSyncStatus::ckErrorName(c.code), QString::fromUtf8(c.name)) << c.code;
}

std::vector<CloudError::ItemError> items(int count)
{
    std::vector<CloudError::ItemError> list;
    // The item at index 1 has no code, so that the [?] form appears; the others carry 12.
    for (int i = 0; i < count; ++i)
        list.push_back({QStringLiteral("rec-%1").arg(i), i == 1 ? std::optional<int>() : std::optional<int>(12),
                        QStringLiteral("refusé %1").arg(i)});
    return list;
}

TEST(CloudSyncStatus, DescribeRecordErrors)
{
    EXPECT_FALSE(CloudSyncStatus::describeRecordErrors(std::nullopt).has_value());
    EXPECT_EQ(CloudSyncStatus::describeRecordErrors(CloudError::local(QStringLiteral("disque illisible"))),
              QStringLiteral("disque illisible"));

    // At most five records are listed. With seven, rec-0 to rec-4 are shown and a last bullet
    // announces the 2 left over; the message p of the whole error is not used.
    const QString seven = *CloudSyncStatus::describeRecordErrors(CloudError::partial(QStringLiteral("p"), items(7)));
    EXPECT_EQ(seven,
              QStringLiteral("CKError 2 (partialFailure) — 7 enregistrement(s) refusé(s) :"
                             "\n  • rec-0 [12/invalidArguments] refusé 0"
                             "\n  • rec-1 [?] refusé 1"
                             "\n  • rec-2 [12/invalidArguments] refusé 2"
                             "\n  • rec-3 [12/invalidArguments] refusé 3"
                             "\n  • rec-4 [12/invalidArguments] refusé 4"
                             "\n  • … et 2 autres"));
    const QString five = *CloudSyncStatus::describeRecordErrors(CloudError::partial(QStringLiteral("p"), items(5)));
    // The line for the remainder has a bullet too, so exactly five bullets means that it is absent
    // when nothing is left over.
    EXPECT_EQ(five.count(QStringLiteral("\n  • ")), 5);
    EXPECT_FALSE(five.contains(QStringLiteral("autres")));

    // A retry delay of 30.9 s is shown as 30, cut and not rounded. The underlying error has no
    // code and gives [?], and the keys listed are those of the parts that are present.
    const CloudError full =
        CloudError::cloud(25, QStringLiteral("Le disque est plein."),
                          CloudError::Underlying{std::nullopt, QStringLiteral("No space left on device")}, 30.9);
    EXPECT_EQ(
        *CloudSyncStatus::describeRecordErrors(full),
        QStringLiteral("CKError 25 (quotaExceeded) — aucun détail par enregistrement ; message: Le disque est plein. ; "
                       "sous-jacente: [?] No space left on device ; réessai conseillé dans 30 s ; "
                       "clés: [CKRetryAfter, NSLocalizedDescription, NSUnderlyingError]"));
    // With an empty message and nothing else, the optional parts disappear together with their
    // separators.
    EXPECT_EQ(*CloudSyncStatus::describeRecordErrors(CloudError::cloud(5, QString())),
              QStringLiteral("CKError 5 (code 5) — aucun détail par enregistrement"));
}

TEST(CloudSyncStatus, RecentSystemLogErrorsKeepsTheMirrorsFailures)
{
    ProcessLog::clear();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Dates the next entry 60 seconds back, outside the 30-second window asked for below, so it
    // must be missing although its text matches.
    Clock::setOverride([now] { return now.addSecs(-60); });
    ProcessLog::write(ProcessLog::cloudSubsystem, QStringLiteral("export"), ProcessLog::Level::error,
                      QStringLiteral("CloudKit trop ancien"));
    // The clock stays frozen at now, so the age of the entries does not depend on how long the
    // test takes.
    Clock::setOverride([now] { return now; });
    const struct {
        QString subsystem;
        ProcessLog::Level level;
        QString message;
        bool kept;
    } cases[] = {
        {ProcessLog::cloudSubsystem, ProcessLog::Level::error, QStringLiteral("cloudkit en minuscules"), true},
        {ProcessLog::storeSubsystem, ProcessLog::Level::fault, QStringLiteral("pendant l'EXPORT"), true},
        {ProcessLog::cloudSubsystem, ProcessLog::Level::error, QStringLiteral("un CKError 4"), true},
        {ProcessLog::cloudSubsystem, ProcessLog::Level::error, QStringLiteral("un ckerror 4"), false},
        {ProcessLog::cloudSubsystem, ProcessLog::Level::notice, QStringLiteral("CloudKit sans erreur"), false},
        {QStringLiteral("tirn.autre"), ProcessLog::Level::error, QStringLiteral("CloudKit ailleurs"), false},
        {ProcessLog::storeSubsystem, ProcessLog::Level::error, QStringLiteral("rien à voir"), false},
    };
    QStringList expected;
    for (const auto& c : cases) {
        ProcessLog::write(c.subsystem, QStringLiteral("cat"), c.level, c.message);
        if (c.kept)
            expected << QStringLiteral("  [cat] ") + c.message;
    }
    EXPECT_EQ(CloudSyncStatus::recentSystemLogErrors(30), expected);

    ProcessLog::write(ProcessLog::cloudSubsystem, QStringLiteral("long"), ProcessLog::Level::error,
                      QStringLiteral("CloudKit ") + QString(2000, QLatin1Char('x')));
    // With these ten, fourteen entries match: three from the table, the long one and the exports.
    for (int i = 0; i < 10; ++i)
        ProcessLog::write(ProcessLog::cloudSubsystem, QStringLiteral("export"), ProcessLog::Level::error,
                          QStringLiteral("export %1").arg(i));
    const QStringList lines = CloudSyncStatus::recentSystemLogErrors(30);
    // The limit is eight lines, oldest first: the three from the table, the long one at index 3,
    // then export 0 to export 3.
    ASSERT_EQ(lines.size(), 8);
    // The message has 9 + 2000 characters and is cut to 1500. The prefix is not part of that
    // limit, so the line has 1509.
    EXPECT_EQ(lines[3].size(), QStringLiteral("  [long] ").size() + 1500);
    // The override applies to the whole process and would otherwise freeze the clock for later
    // tests.
    Clock::clearOverride();
}

MirroringEvent importEnd()
{
    MirroringEvent event;
    event.type = MirroringEvent::import;
    // emplace returns the new end date, so start and end hold the same instant and the event
    // counts as finished.
    event.startDate = event.endDate.emplace(QDateTime::currentDateTimeUtc());
    event.succeeded = true;
    return event;
}

TEST(CloudSyncStatus, StartTwiceObservesOnce)
{
    PostCounter imports(NotificationCenter::cloudKitImportSucceeded);
    CloudSyncStatus::shared().start();
    // A second start must not connect again, or the single import posted below would be counted
    // twice.
    CloudSyncStatus::shared().start();
    NotificationCenter::instance().post(MirroringEvent::notificationName,
                                        {{MirroringEvent::payloadKey, QVariant::fromValue(importEnd())}});
    // A notification without an event, or with something else, changes nothing.
    NotificationCenter::instance().post(MirroringEvent::notificationName);
    NotificationCenter::instance().post(MirroringEvent::notificationName,
                                        {{MirroringEvent::payloadKey, QStringLiteral("import")}});
    // Leaves time for a queued delivery, so that a second count would show up before the check.
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(imports.count, 1);
    EXPECT_TRUE(CloudSyncStatus::shared().lastImportAt().has_value());
}

TEST(CloudSyncStatus, BeforeStartTheSharedStatusNeverChanges)
{
    // Relies on the shared status being unstarted and still blank when this test begins.
    NotificationCenter::instance().post(MirroringEvent::notificationName,
                                        {{MirroringEvent::payloadKey, QVariant::fromValue(importEnd())}});
    // Nothing is expected to happen, so the event loop turns for a moment to let a late observer
    // show itself.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(CloudSyncStatus::shared().lastImportAt().has_value());
    EXPECT_EQ(CloudSyncStatus::shared().statusText(),
              QStringLiteral("Synchronisation continue via le dossier de synchronisation — active en arrière-plan."));
}

} // namespace
