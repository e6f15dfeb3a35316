/*
 * Puts the outcome of an update check into localized words, a title and a message both chosen by
 * `kind`, with version numbers filled in where the message names them.
 */
#include "platform/SoftwareUpdater.h"

#include "base/Localization.h"

namespace tirn {

QString UpdateCheckResult::title() const
{
    switch (kind) {
    case Kind::managedBySystem:
        return L("Mises à jour");
    case Kind::upToDate:
        return L("Tirn est à jour.");
    case Kind::updateAvailable:
        return L("Une nouvelle version de Tirn est disponible.");
    case Kind::failed:
        return L("Impossible de vérifier les mises à jour.");
    }
    return {};
}

QString UpdateCheckResult::message() const
{
    switch (kind) {
    case Kind::managedBySystem:
        return L("Tirn reçoit ses mises à jour par le gestionnaire de paquets du système.");
    case Kind::upToDate:
        return Localization::format("Tu utilises la version %@, la plus récente.", {currentVersion});
    case Kind::updateAvailable:
        // The order of the arguments matters: the sentence names the new version first, then the
        // installed one.
        return Localization::format("La version %@ est disponible (tu as la version %@).",
                                    {availableVersion, currentVersion});
    case Kind::failed:
        return L("Vérifie ta connexion, puis réessaie plus tard.");
    }
    // Reached only if `kind` holds none of the listed values.
    return {};
}

} // namespace tirn
