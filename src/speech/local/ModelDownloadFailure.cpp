/*
 * Picks the sentence shown to the user for a failure. A network error is sorted by its code into
 * one of three messages: no connection, a connection lost on the way, or a server that did not
 * answer as expected. A failure without a network error, and the codes left over, keep the
 * description they carry.
 */
#include "speech/local/ModelDownloadFailure.h"

#include "base/Localization.h"

namespace tirn {

QString model_download_failure::text(const Failure& failure)
{
    const NetworkError* network = failure.networkError();
    if (!network)
        return failure.localizedDescription();
    switch (network->code) {
    // Without a connection the model's server cannot even be named.
    case NetworkError::Code::notConnectedToInternet:
    case NetworkError::Code::cannotFindHost:
        return L("Pas de connexion Internet : le modèle n'a pas pu être téléchargé. Vérifie la connexion, puis "
                 "réessaie.");
    case NetworkError::Code::networkConnectionLost:
    case NetworkError::Code::timedOut:
        return L("La connexion a été perdue pendant le téléchargement. Vérifie la connexion, puis réessaie.");
    case NetworkError::Code::cannotConnectToHost:
    case NetworkError::Code::secureConnectionFailed:
    case NetworkError::Code::badServerResponse:
        return L("Le serveur des modèles n'a pas répondu comme prévu. Réessaie plus tard.");
    // Listed one by one instead of under a default, which lets a compiler's switch warning point
    // out a code added later.
    case NetworkError::Code::cancelled:
    case NetworkError::Code::dataLengthExceedsMaximum:
    case NetworkError::Code::unknown:
        break;
    }
    return failure.localizedDescription();
}

} // namespace tirn
