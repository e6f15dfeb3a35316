/*
 * Turns a store error into a French sentence, and wraps that sentence with its code in a Failure
 * under the "Store" label.
 */
#include "base/StoreError.h"

namespace tirn {

QString StoreError::localizedDescription() const
{
    QString what;
    switch (code) {
    case Code::openFailed:
        what = QStringLiteral("Impossible d'ouvrir la base de données");
        break;
    case Code::schemaFailed:
        what = QStringLiteral("Impossible de préparer la base de données");
        break;
    case Code::readFailed:
        what = QStringLiteral("Impossible de lire la base de données");
        break;
    case Code::saveFailed:
        what = QStringLiteral("Impossible d'enregistrer dans la base de données");
        break;
    case Code::fileFailed:
        what = QStringLiteral("Impossible d'écrire un fichier de la base de données");
        break;
    case Code::unknownRecordType:
        what = QStringLiteral("Type d'enregistrement inconnu de la base de données");
        break;
    }
    // With readFailed and the message "x" this gives "Impossible de lire la base de données : x".
    // sqliteCode is not part of the text.
    return message.isEmpty() ? what : what + QStringLiteral(" : ") + message;
}

Failure StoreError::toFailure() const
{
    // The number is the enumerator's position, readFailed being 2, so reordering Code changes it.
    return Failure::other(QStringLiteral("Store"), localizedDescription(), static_cast<int>(code));
}

} // namespace tirn
