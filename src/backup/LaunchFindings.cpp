/*
 * Gathers the launch's messages in one process-wide list; add extends it before posting, so an
 * observer that then calls all finds them there.
 */
#include "backup/LaunchFindings.h"

#include "base/NotificationCenter.h"

namespace tirn {

namespace {

QStringList& findings()
{
    static QStringList messages;
    return messages;
}

} // namespace

QStringList LaunchFindings::all()
{
    return findings();
}

void LaunchFindings::add(const QStringList& messages)
{
    findings() << messages;
    NotificationCenter::instance().post(NotificationCenter::launchFindingsAdded);
}

} // namespace tirn
