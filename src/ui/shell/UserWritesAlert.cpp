#include "ui/shell/UserWritesAlert.h"

#include "base/DebugLog.h"
#include "base/Localization.h"
#include "model/journal/UserWriteJournal.h"
#include "platform/DesktopNotifications.h"

#include <QDir>

#include <cstdio>

namespace tirn {

UserWritesAlert::UserWritesAlert(UserWriteJournal& journal, std::unique_ptr<DesktopNotifications> notifications,
                                 QObject* parent)
    : QObject(parent), m_notifications(std::move(notifications))
{
    connect(&journal, &UserWriteJournal::fileRefused, this, &UserWritesAlert::tell);
    connect(&journal, &UserWriteJournal::fileTakesWrites, this, [this](int storeIndex) { m_told.remove(storeIndex); });
}

UserWritesAlert::~UserWritesAlert() = default;

QString UserWritesAlert::refusalTitle()
{
    return L("Saisie non enregistrée");
}

QString UserWritesAlert::refusalText(const QString& folder, const QString& cause)
{
    return L("Ce que vous tapez ne peut pas être mis à l'abri : le dossier %1 refuse l'écriture (%2). Tirn réessaie ; "
             "ce que la base de données n'aura pas pris à la fermeture de Tirn sera perdu.")
        .arg(QDir::toNativeSeparators(folder), cause);
}

QString UserWritesAlert::lostTitle()
{
    return L("Saisie perdue");
}

QString UserWritesAlert::lostText(int lost, const QString& folder, const QString& cause)
{
    if (folder.isEmpty())
        return L("%1 enregistrement(s) de ce que vous avez tapé n'ont pu être écrits ni dans la base de données ni "
                 "dans "
                 "son journal avant la fermeture de Tirn.")
            .arg(lost);
    return L("%1 enregistrement(s) de ce que vous avez tapé n'ont pu être écrits ni dans la base de données ni dans "
             "son journal avant la fermeture de Tirn : le dossier %2 refuse l'écriture (%3).")
        .arg(lost)
        .arg(QDir::toNativeSeparators(folder), cause);
}

void UserWritesAlert::tell(int storeIndex, const QString& folder, const QString& cause)
{
    m_folder = folder;
    m_cause = cause;
    if (m_told.contains(storeIndex))
        return;
    m_told.insert(storeIndex);
    debugLog(QStringLiteral("APP journal des écritures refusé par %1 (%2) — dit à l'écran").arg(folder, cause),
             QStringLiteral("APP"));
    m_notifications->notify(refusalTitle(), refusalText(folder, cause));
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
