/*
 * Follows the mirror's events and turns them into state a window can show: busy or not, the last
 * error, and the times of the last import and export. `start` subscribes to the notification
 * center; `handleEventNotification` picks out mirroring events, puts their error into words and
 * queues `applyEvent` on the shared object's thread. There the members change, their signals fire
 * and the log gets its lines. `statusText` sums up the same members in one sentence.
 */
#include "sync/CloudSyncStatus.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/NotificationCenter.h"
#include "base/ProcessLog.h"
#include "base/WorkerPool.h"
#include "sync/MirroringEvent.h"

#include <QLocale>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <thread>

namespace tirn {

namespace {

const QString syncTag = QStringLiteral("SYNC");

// Gives for example "2/partialFailure", or "?" when there is no code.
QString codeText(const std::optional<int>& cloudCode)
{
    return cloudCode ? QStringLiteral("%1/%2").arg(*cloudCode).arg(CloudSyncStatus::ckErrorName(*cloudCode))
                     : QStringLiteral("?");
}

} // namespace

CloudSyncStatus& CloudSyncStatus::shared()
{
    // Never deleted, so queued calls and late notifications cannot reach a destroyed object while
    // the program exits.
    static CloudSyncStatus* instance = new CloudSyncStatus;
    return *instance;
}

CloudSyncStatus::CloudSyncStatus(QObject* parent) : QObject(parent)
{
}

void CloudSyncStatus::start()
{
    // A second connection would apply each event twice.
    if (m_started)
        return;
    m_started = true;
    m_observer =
        connect(&NotificationCenter::instance(), &NotificationCenter::posted, this,
                [](const QString& name, const QVariantMap& payload) { handleEventNotification(name, payload); });
}

void CloudSyncStatus::handleEventNotification(const QString& name, const QVariantMap& payload)
{
    if (name != MirroringEvent::notificationName)
        return;
    const QVariant value = payload.value(MirroringEvent::payloadKey);
    // `canConvert` alone would also accept a different type with a registered conversion; the
    // comparison of types demands the event itself.
    if (!value.canConvert<MirroringEvent>() || value.metaType() != QMetaType::fromType<MirroringEvent>())
        return;
    const MirroringEvent event = value.value<MirroringEvent>();
    const std::optional<QString> errorText = describeRecordErrors(event.error);
    const int kind = event.type;
    const bool ended = event.hasEnded();
    const bool succeeded = event.succeeded;
    // The error text and flags are captured by value, so the queued call needs nothing from the
    // payload. With `shared()` as context it runs on that object's thread, after the current
    // handler has returned.
    QTimer::singleShot(0, &shared(),
                       [kind, ended, succeeded, errorText] { shared().applyEvent(kind, ended, succeeded, errorText); });
}

QString CloudSyncStatus::kindName(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("setup");
    case 1:
        return QStringLiteral("import");
    case 2:
        return QStringLiteral("export");
    default:
        return QStringLiteral("événement ") + QString::number(kind);
    }
}

void CloudSyncStatus::setLastError(const std::optional<QString>& text)
{
    // An unchanged text emits no signal, so a failure repeated in the same words does not disturb
    // listeners.
    if (m_lastErrorDescription == text)
        return;
    m_lastErrorDescription = text;
    Q_EMIT lastErrorDescriptionChanged();
}

void CloudSyncStatus::applyEvent(int kind, bool ended, bool succeeded, const std::optional<QString>& errorText)
{
    // Busy is the opposite of ended: when idle, a start event compares false with true and flips
    // the flag. It is a flag and not a count, so an ended event of any kind clears it.
    if (m_isBusy != !ended) {
        m_isBusy = !ended;
        Q_EMIT isBusyChanged();
    }
    if (!ended)
        return;
    const QString name = kindName(kind);
    if (!succeeded) {
        // A failure without a text clears the busy flag but leaves the earlier error and both
        // times as they were.
        if (!errorText)
            return;
        setLastError(errorText);
        debugLog(QStringLiteral("CLOUDKIT événement en échec (") + name + QStringLiteral(") : ") + *errorText, syncTag);
        if (kind == 2) {
            // Off the main thread: the search reads no field of the monitor, it only logs.
            workerPool().start([] {
                // The 30 seconds are counted back from the end of this pause, so the search
                // reaches about 29.2 seconds before the failure and also covers entries logged
                // just after it.
                std::this_thread::sleep_for(std::chrono::milliseconds(800));
                const QStringList lines = recentSystemLogErrors(30);
                if (lines.isEmpty())
                    debugLog(QStringLiteral("CLOUDKIT journal système : aucune ligne CoreData/CloudKit d'erreur dans "
                                            "les 30 dernières secondes"),
                             syncTag);
                else
                    debugLog(QStringLiteral("CLOUDKIT journal système (%1 ligne(s)) :\n").arg(lines.size())
                                 + lines.join(QLatin1Char('\n')),
                             syncTag);
            });
        }
        return;
    }
    if (kind == 1) {
        m_lastImportAt = Clock::now();
        Q_EMIT lastImportAtChanged();
    } else if (kind == 2) {
        m_lastExportAt = Clock::now();
        Q_EMIT lastExportAtChanged();
    }
    // Has to be read before `setLastError` clears it, or the recovery would never be logged. A
    // success of any kind clears the error, even one left by another kind. The kind is recorded in
    // both cases, so a recovery also uses up its "first success" line.
    if (m_lastErrorDescription)
        debugLog(QStringLiteral("CLOUDKIT reprise : ") + name + QStringLiteral(" réussi (précédent échec effacé)"),
                 syncTag);
    else if (!m_loggedFirstSuccess.contains(kind))
        debugLog(QStringLiteral("CLOUDKIT ") + name + QStringLiteral(" réussi (premier de ce lancement)"), syncTag);
    m_loggedFirstSuccess.insert(kind);
    setLastError(std::nullopt);
    // Posted last, so listeners find the import time set and the error already cleared.
    if (kind == 1)
        NotificationCenter::instance().post(NotificationCenter::cloudKitImportSucceeded);
}

std::optional<QString> CloudSyncStatus::describeRecordErrors(const std::optional<CloudError>& error)
{
    if (!error)
        return std::nullopt;
    if (!error->isCloudError)
        return error->localizedDescription;
    QString text = QStringLiteral("CKError %1 (%2)").arg(error->code).arg(ckErrorName(error->code));
    // The key decides, not the list: with the key present and no items the text reports 0 records.
    // This branch returns early, so the underlying error, retry delay and keys are left out.
    if (error->userInfoKeys.contains(CloudError::partialErrorsKey)) {
        const auto& items = error->partialErrors;
        text += QStringLiteral(" — %1 enregistrement(s) refusé(s) :").arg(items.size());
        for (size_t i = 0; i < items.size() && i < 5; ++i) {
            text += QStringLiteral("\n  • ") + items[i].identifier + QStringLiteral(" [") + codeText(items[i].cloudCode)
                + QStringLiteral("] ") + items[i].message;
        }
        // Five items are written out and the rest counted: 5 items add no such line, 7 add one
        // that says 2.
        if (items.size() >= 6)
            text += QStringLiteral("\n  • … et %1 autres").arg(items.size() - 5);
        return text;
    }
    text += QStringLiteral(" — aucun détail par enregistrement");
    if (!error->localizedDescription.isEmpty())
        text += QStringLiteral(" ; message: ") + error->localizedDescription;
    if (error->underlying)
        text += QStringLiteral(" ; sous-jacente: [") + codeText(error->underlying->cloudCode) + QStringLiteral("] ")
            + error->underlying->message;
    if (error->retryAfterSeconds)
        text += QStringLiteral(" ; réessai conseillé dans %1 s").arg(qint64(*error->retryAfterSeconds));
    QStringList keys = error->userInfoKeys;
    // Sorted on a copy, so the same keys in another order give the same text and `setLastError`
    // sees no change.
    std::sort(keys.begin(), keys.end());
    if (!keys.isEmpty())
        text += QStringLiteral(" ; clés: [") + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
    return text;
}

QString CloudSyncStatus::ckErrorName(int code)
{
    switch (code) {
    case 2:
        return QStringLiteral("partialFailure");
    case 3:
        return QStringLiteral("networkUnavailable");
    case 4:
        return QStringLiteral("networkFailure");
    case 6:
        return QStringLiteral("serviceUnavailable");
    case 7:
        return QStringLiteral("requestRateLimited");
    case 9:
        return QStringLiteral("notAuthenticated");
    case 10:
        return QStringLiteral("permissionFailure");
    case 11:
        return QStringLiteral("unknownItem");
    case 12:
        return QStringLiteral("invalidArguments");
    case 15:
        return QStringLiteral("serverRejectedRequest");
    case 19:
        return QStringLiteral("constraintViolation");
    case 21:
        return QStringLiteral("changeTokenExpired");
    case 22:
        return QStringLiteral("batchRequestFailed");
    case 23:
        return QStringLiteral("zoneBusy");
    case 25:
        return QStringLiteral("quotaExceeded");
    case 27:
        return QStringLiteral("limitExceeded");
    case 36:
        return QStringLiteral("accountTemporarilyUnavailable");
    default:
        // An unlisted code keeps its number, so 5 appears as "CKError 5 (code 5)" in the full
        // description.
        return QStringLiteral("code ") + QString::number(code);
    }
}

QStringList CloudSyncStatus::recentSystemLogErrors(int seconds)
{
    QStringList lines;
    for (const ProcessLog::Entry& entry : ProcessLog::entries(Clock::now().addSecs(-seconds))) {
        if (entry.subsystem != ProcessLog::storeSubsystem && entry.subsystem != ProcessLog::cloudSubsystem)
            continue;
        if (entry.level != ProcessLog::Level::error && entry.level != ProcessLog::Level::fault)
            continue;
        const QString& message = entry.message;
        // An entry needs just one of the three words. "CKError" is matched with its exact case,
        // the other two in any case.
        if (!message.contains(QStringLiteral("cloudkit"), Qt::CaseInsensitive)
            && !message.contains(QStringLiteral("CKError"))
            && !message.contains(QStringLiteral("export"), Qt::CaseInsensitive))
            continue;
        lines << QStringLiteral("  [") + entry.category + QStringLiteral("] ") + message.left(1500);
        // Keeps the first eight matches in the order the log returns them; together with the cut
        // at 1500 characters this bounds what one failure can add to the log.
        if (lines.size() >= 8)
            break;
    }
    return lines;
}

// The order sets the priority: an error hides both times until a success clears it, and an import
// time is shown even when an export came later.
QString CloudSyncStatus::statusText() const
{
    const auto time = [](const QDateTime& at) {
        return QLocale().toString(at.toLocalTime().time(), QLocale::ShortFormat);
    };
    if (m_lastErrorDescription)
        return L("Dernière erreur du dossier de synchronisation : ") + *m_lastErrorDescription;
    if (m_lastImportAt)
        return L("Dernière réception : ") + time(*m_lastImportAt);
    if (m_lastExportAt)
        return L("Dernier envoi : ") + time(*m_lastExportAt);
    return L("Synchronisation continue via le dossier de synchronisation — active en arrière-plan.");
}

} // namespace tirn
