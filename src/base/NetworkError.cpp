/*
 * Gives each transport failure a short text for the user, in French or English. The caller may
 * name the language through description, or let localizedDescription take the interface's. Only
 * the code decides the text; the detail kept for logs does not appear in it.
 */
#include "base/NetworkError.h"

#include "base/Localization.h"

namespace tirn {

QString NetworkError::localizedDescription() const
{
    return description(Localization::isFrench());
}

QString NetworkError::description(bool fr) const
{
    // Without a default label, a compiler that checks switches over enumerations can point out a
    // code added later without a text here.
    switch (code) {
    case Code::timedOut:
        return fr ? QStringLiteral("La requête a expiré.") : QStringLiteral("The request timed out.");
    case Code::networkConnectionLost:
        return fr ? QStringLiteral("La connexion réseau a été perdue.")
                  : QStringLiteral("The network connection was lost.");
    case Code::notConnectedToInternet:
        return fr ? QStringLiteral("La connexion Internet semble interrompue.")
                  : QStringLiteral("The Internet connection appears to be offline.");
    case Code::cannotConnectToHost:
        return fr ? QStringLiteral("Impossible de se connecter au serveur.")
                  : QStringLiteral("Could not connect to the server.");
    case Code::cannotFindHost:
        return fr ? QStringLiteral("Un serveur avec le nom d'hôte indiqué est introuvable.")
                  : QStringLiteral("A server with the specified hostname could not be found.");
    // Unlike the other texts, this one is a lower-case word without a full stop;
    // Localization::sentence adds the stop but leaves the case.
    case Code::cancelled:
        return fr ? QStringLiteral("annulé") : QStringLiteral("cancelled");
    case Code::secureConnectionFailed:
        return fr ? QStringLiteral(
                   "Une erreur SSL s'est produite et une connexion sécurisée au serveur ne peut pas être établie.")
                  : QStringLiteral("An SSL error has occurred and a secure connection to the server cannot be made.");
    case Code::badServerResponse:
        // What the session reports when the server stops in the middle of its answer.
        return fr ? QStringLiteral("Le serveur a coupé sa réponse avant la fin.")
                  : QStringLiteral("The server cut its answer short.");
    case Code::dataLengthExceedsMaximum:
        return fr ? QStringLiteral("La réponse du serveur dépasse la taille permise ; elle a été refusée.")
                  : QStringLiteral("The server's answer exceeds the size allowed; it was refused.");
    // Leaves the switch for the general text below, which also keeps the function returning a
    // value should the code hold none of the listed values.
    case Code::unknown:
        break;
    }
    return fr ? QStringLiteral("Une erreur réseau inconnue s'est produite.")
              : QStringLiteral("An unknown network error occurred.");
}

} // namespace tirn
