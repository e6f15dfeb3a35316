/*
 * Turns the list of refusals into one plain-text label, a line of text for each folder. The
 * constructor and the `refusalsChanged` signal both go through `refresh`, which reads the whole
 * list again, so nothing is carried over from one change to the next.
 */
#include "ui/settings/SettingsWriteNotice.h"

#include "base/Localization.h"
#include "ui/settings/SettingsSection.h"

#include <QDir>

namespace tirn {

SettingsWriteNotice::SettingsWriteNotice(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("settingsWriteNotice"));
    setAccessibleName(title());
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setContentsMargins(16, 8, 16, 10);
    SettingsSection::setTextColor(this, SettingsSection::orange());
    connect(&SettingsWriteStatus::shared(), &SettingsWriteStatus::refusalsChanged, this, &SettingsWriteNotice::refresh);
    // The connection tells only of later changes; this call shows the refusals already known when
    // the label is made.
    refresh();
}

QString SettingsWriteNotice::title()
{
    return L("Réglages non enregistrés");
}

QString SettingsWriteNotice::refusalText(const SettingsWriteStatus::Refusal& refusal)
{
    return L("Réglages non enregistrés : le dossier %1 refuse l'écriture (%2). Ce qui est changé vaut jusqu'à la "
             "fermeture de Tirn, et sera enregistré dès que le dossier l'acceptera.")
        .arg(QDir::toNativeSeparators(refusal.folder), refusal.problem);
}

void SettingsWriteNotice::refresh()
{
    const QList<SettingsWriteStatus::Refusal> refusals = SettingsWriteStatus::shared().refusals();
    QStringList lines;
    // Taken by value, because the break marks go into the folder's text: "/home/a" becomes "/",
    // break, "home/", break, "a" in this copy alone.
    for (SettingsWriteStatus::Refusal refusal : refusals) {
        // A long path breaks after its separators rather than widen the window.
        refusal.folder.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
        lines << refusalText(refusal);
    }
    setText(lines.join(QLatin1Char('\n')));
    setVisible(!lines.isEmpty());
}

} // namespace tirn
