/*
 * Chooses between French and English from a list of languages in order of preference, of which
 * only the first decides.
 */
#include "base/PrefersFrench.h"

#include "base/Localization.h"

#include <QLocale>

namespace tirn {

bool prefersFrench(const QStringList& preferredLocalizations)
{
    // An empty list counts as English.
    const QString first = preferredLocalizations.isEmpty() ? QStringLiteral("en") : preferredLocalizations.first();
    return first.startsWith(QLatin1String("fr"));
}

QStringList preferredLocalizations()
{
    const QString choice = Localization::interfaceChoice();
    if (choice != QLatin1String("system"))
        return {choice};
    QStringList out;
    // Other languages are skipped, not counted as English: with "de-DE" then "fr-CA", French is
    // chosen.
    for (const QString& language : QLocale::system().uiLanguages()) {
        if (language.startsWith(QLatin1String("fr")) || language.startsWith(QLatin1String("en")))
            out << language;
    }
    return out;
}

bool prefersFrench()
{
    return prefersFrench(preferredLocalizations());
}

} // namespace tirn
