/*
 * Turns the journal's signals into a list of current refusals, with one entry per store index, and
 * into messages for the user. A first refusal is logged, notified on the desktop and signalled to
 * whoever shows the list; repeats add nothing until the journal takes writes again and its entry
 * is removed. The last folder and cause are kept apart from the list, so that the message about
 * lost writes can still name them at the end of the run.
 */
#include "ui/shell/UserWritesAlert.h"

#include "base/DebugLog.h"
#include "base/Localization.h"
#include "model/journal/UserWriteJournal.h"
#include "platform/DesktopNotifications.h"

#include <QDir>

#include <algorithm>
#include <cstdio>

namespace tirn {

UserWritesAlert::UserWritesAlert(UserWriteJournal& journal, std::unique_ptr<DesktopNotifications> notifications,
                                 QObject* parent)
    : QObject(parent), m_notifications(std::move(notifications))
{
    connect(&journal, &UserWriteJournal::fileRefused, this, &UserWritesAlert::tell);
    connect(&journal, &UserWriteJournal::fileTakesWrites, this, &UserWritesAlert::forget);
}

// Defined here, where DesktopNotifications is a complete type: the header only declares it, and
// the unique_ptr needs the full type to delete it.
UserWritesAlert::~UserWritesAlert() = default;

QString UserWritesAlert::refusalTitle()
{
    return L("Saisie non enregistrée");
}

QString UserWritesAlert::refusalText(const QString& folder, const QString& cause)
{
    // Both values go in with a single arg call, so a folder whose name contains "%2" is shown as
    // it is rather than filled with the cause.
    return L("Ce que tu tapes ne peut pas être mis à l'abri : le dossier %1 refuse l'écriture (%2). Tirn réessaie ; "
             "ce que la base de données n'aura pas pris à la fermeture de Tirn sera perdu.")
        .arg(QDir::toNativeSeparators(folder), cause);
}

QString UserWritesAlert::lostTitle()
{
    return L("Saisie perdue");
}

QString UserWritesAlert::lostText(int lost, const QString& folder, const QString& cause)
{
    // No folder means that no refusal was reported during the run, so the sentence names neither a
    // folder nor a cause.
    if (folder.isEmpty())
        return L("%1 enregistrement(s) de ce que tu as tapé n'ont pu être écrits ni dans la base de données ni dans "
                 "son journal avant la fermeture de Tirn.")
            .arg(lost);
    return L("%1 enregistrement(s) de ce que tu as tapé n'ont pu être écrits ni dans la base de données ni dans "
             "son journal avant la fermeture de Tirn : le dossier %2 refuse l'écriture (%3).")
        .arg(lost)
        .arg(QDir::toNativeSeparators(folder), cause);
}

void UserWritesAlert::markAnnounced()
{
    // Only the entries present now are marked. A journal refused again after forget comes back as
    // a new entry, not yet announced.
    for (Refusal& refusal : m_refusals)
        refusal.announced = true;
}

void UserWritesAlert::tell(int storeIndex, const QString& folder, const QString& cause)
{
    // Updated even when the journal is already listed: the entry keeps its first folder and cause,
    // while tellLost names the latest ones.
    m_folder = folder;
    m_cause = cause;
    const auto same = [storeIndex](const Refusal& r) { return r.storeIndex == storeIndex; };
    if (std::any_of(m_refusals.cbegin(), m_refusals.cend(), same))
        return;
    // Added before the signal is emitted, because UserWritesNotice reads the whole list again in
    // answer to it.
    m_refusals.append({storeIndex, folder, cause, false});
    debugLog(QStringLiteral("APP journal des écritures refusé par %1 (%2) — dit au pied de la fenêtre principale, "
                            "notification demandée au bureau")
                 .arg(folder, cause),
             QStringLiteral("APP"));
    m_notifications->notify(refusalTitle(), refusalText(folder, cause));
    Q_EMIT refusalsChanged();
}

void UserWritesAlert::forget(int storeIndex)
{
    // Told anew when the disk next refuses it.
    if (m_refusals.removeIf([storeIndex](const Refusal& r) { return r.storeIndex == storeIndex; }) > 0)
        Q_EMIT refusalsChanged();
}

void UserWritesAlert::tellLost(int lost)
{
    const QString text = lostText(lost, m_folder, m_cause);
    // The terminal first: the log may be on the disk that refuses the journal.
    std::fprintf(stderr, "Tirn : %s\n", text.toUtf8().constData());
    std::fflush(stderr);
    m_notifications->notify(lostTitle(), text);
}

} // namespace tirn
