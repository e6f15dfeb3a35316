/*
 * Builds the error values of the backup code: each factory joins a kind, the path of the member at
 * fault and a French message. Several causes share the kind dataCorrupted, among them bad dates,
 * identifiers and Base64, so code that branches on the kind cannot tell them apart; only the
 * message does.
 */
#include "backup/BackupCodingError.h"

#include <QHash>

namespace tirn {

namespace {
// The JSON type names the decoder asks for, as the message names them.
QString frenchTypeName(const char* expected)
{
    // Built on the first call and shared by later ones.
    static const QHash<QString, QString> names{
        {QStringLiteral("array"), QStringLiteral("tableau")},  {QStringLiteral("object"), QStringLiteral("objet")},
        {QStringLiteral("string"), QStringLiteral("texte")},   {QStringLiteral("number"), QStringLiteral("nombre")},
        {QStringLiteral("integer"), QStringLiteral("entier")}, {QStringLiteral("boolean"), QStringLiteral("booléen")},
    };
    const QString name = QString::fromLatin1(expected);
    // A name without a translation is shown unchanged, so a new type name still gives a readable
    // message.
    return names.value(name, name);
}
} // namespace

BackupCodingError BackupCodingError::typeMismatch(const QString& path, const char* expected)
{
    // For "array" the text reads "Type inattendu : tableau attendu". The path is kept separately
    // and is not part of it.
    return {Kind::typeMismatch, path, QStringLiteral("Type inattendu : %1 attendu").arg(frenchTypeName(expected))};
}

BackupCodingError BackupCodingError::valueNotFound(const QString& path)
{
    return {Kind::valueNotFound, path, QStringLiteral("Valeur requise absente (null)")};
}

BackupCodingError BackupCodingError::keyNotFound(const QString& path)
{
    return {Kind::keyNotFound, path, QStringLiteral("Membre requis manquant")};
}

BackupCodingError BackupCodingError::invalidDate(const QString& path, const QString& text)
{
    return {Kind::dataCorrupted, path, QStringLiteral("Date ISO 8601 invalide : ") + text};
}

BackupCodingError BackupCodingError::invalidIdentifier(const QString& path)
{
    return {Kind::dataCorrupted, path, QStringLiteral("Identifiant UUID invalide")};
}

BackupCodingError BackupCodingError::invalidBase64(const QString& path)
{
    return {Kind::dataCorrupted, path, QStringLiteral("Données Base64 invalides")};
}

BackupCodingError BackupCodingError::notAnInteger(const QString& path)
{
    return {Kind::dataCorrupted, path, QStringLiteral("Nombre entier attendu")};
}

BackupCodingError BackupCodingError::notJson(const QString& parserMessage)
{
    // The path is empty because text that does not parse has no members to point to.
    return {Kind::dataCorrupted, QString(),
            QStringLiteral("Le document n'est pas un objet JSON valide : ") + parserMessage};
}

BackupCodingError BackupCodingError::notFinite(const QString& path)
{
    return {Kind::invalidValue, path, QStringLiteral("Nombre non fini")};
}

BackupCodingError BackupCodingError::outOfRange(const QString& path, double lowest, double highest)
{
    // Bounds are shown with up to 12 significant digits, so 0 and 100 give "de 0 à 100", while
    // 1e15 appears as 1e+15.
    return {Kind::dataCorrupted, path,
            QStringLiteral("Valeur hors limites (de %1 à %2)").arg(lowest, 0, 'g', 12).arg(highest, 0, 'g', 12)};
}

BackupCodingError BackupCodingError::ioFailed(const QString& path, const QString& reason)
{
    return {Kind::ioFailed, path, QStringLiteral("Fichier temporaire inutilisable : ") + reason};
}

QString BackupCodingError::localizedDescription() const
{
    // With the path "notes", a missing member reads "Membre requis manquant (notes)"; without a
    // path the parentheses are dropped too.
    return codingPath.isEmpty() ? description : description + QStringLiteral(" (") + codingPath + QLatin1Char(')');
}

} // namespace tirn
