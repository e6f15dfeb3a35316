/*
 * Turns an error code and its optional detail into one localized sentence for display.
 */
#include "backup/SecretsBackupError.h"

#include "base/Localization.h"

namespace tirn {

QString SecretsBackupError::localizedDescription() const
{
    QString text;
    // Without a default case, a compiler that checks enum switches can point out a new code that
    // has no text yet.
    switch (code) {
    case Code::notReady:
        text = L("La sauvegarde des clés n'est pas encore prête.");
        break;
    case Code::noBackup:
        text = L("Aucune sauvegarde des clés dans le dossier de synchronisation.");
        break;
    case Code::incorrectPassword:
        text = L("Mot de passe de la sauvegarde incorrect.");
        break;
    case Code::encryptionFailed:
        text = L("Impossible de chiffrer la sauvegarde.");
        break;
    case Code::decryptionFailed:
        text = L("Impossible de déchiffrer la sauvegarde.");
        break;
    case Code::keychainFailed:
        text = L("Le trousseau de la session est inutilisable.");
        break;
    case Code::storeFailed:
        text = L("La sauvegarde n'a pas pu être enregistrée.");
        break;
    case Code::invalidDocument:
        text = L("Le fichier de sauvegarde n'est pas valide.");
        break;
    case Code::authenticationFailed:
        text = L("Le fichier de sauvegarde a été altéré ou abîmé.");
        break;
    case Code::folderUnavailable:
        text = L("Aucun dossier de synchronisation disponible — choisis-en un dans Réglages › Synchronisation.");
        break;
    case Code::fileFailed:
        text = L("Le fichier des clés du dossier de synchronisation est inaccessible.");
        break;
    }
    if (detail.isEmpty())
        return text;
    // Drops the text's last character, its full stop, to put the detail inside the sentence, so
    // each text and translation must end in one. A fileFailed with the detail "disque plein" ends
    // in "est inaccessible (disque plein)."
    return text.chopped(1) + QStringLiteral(" (") + detail + QStringLiteral(").");
}

} // namespace tirn
