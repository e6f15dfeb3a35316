#include "ui/shell/UserWritesNotice.h"

#include "ui/common/AccessibleAnnouncer.h"
#include "ui/settings/SettingsSection.h"
#include "ui/shell/UserWritesAlert.h"

#include <QShowEvent>
#include <QTimer>

namespace tirn {

UserWritesNotice::UserWritesNotice(UserWritesAlert* alert, QWidget* parent) : QLabel(parent), m_alert(alert)
{
    setObjectName(QStringLiteral("userWritesNotice"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setContentsMargins(16, 8, 16, 10);
    SettingsSection::setTextColor(this, SettingsSection::orange());
    m_announcer = new AccessibleAnnouncer(this);
    if (m_alert)
        connect(m_alert, &UserWritesAlert::refusalsChanged, this, &UserWritesNotice::refresh);
    refresh();
}

void UserWritesNotice::refresh()
{
    QStringList lines;
    QStringList spoken;
    for (const UserWritesAlert::Refusal& refusal : m_alert ? m_alert->refusals() : QList<UserWritesAlert::Refusal>()) {
        spoken << UserWritesAlert::refusalText(refusal.folder, refusal.cause);
        // A long path breaks after its separators rather than widen the window.
        QString folder = refusal.folder;
        lines << UserWritesAlert::refusalText(folder.replace(QLatin1Char('/'), QStringLiteral("/\u200B")),
                                              refusal.cause);
    }
    setText(lines.join(QLatin1Char('\n')));
    // What a screen reader reads of the line, without the breaks it is given on screen.
    setAccessibleName(spoken.join(QLatin1Char('\n')));
    setVisible(!lines.isEmpty());
    announceWhatIsNew();
}

void UserWritesNotice::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    // Said once the show is over: the notification comes after the events of the line's own showing.
    QTimer::singleShot(0, this, &UserWritesNotice::announceWhatIsNew);
}

void UserWritesNotice::announceWhatIsNew()
{
    if (!m_alert || !isVisible())
        return;
    QStringList unsaid;
    for (const UserWritesAlert::Refusal& refusal : m_alert->refusals())
        if (!refusal.announced)
            unsaid << UserWritesAlert::refusalText(refusal.folder, refusal.cause);
    if (unsaid.isEmpty())
        return;
    m_alert->markAnnounced();
    m_announcer->announce(unsaid.join(QLatin1Char('\n')));
}

} // namespace tirn
