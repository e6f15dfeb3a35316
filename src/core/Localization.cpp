/*
 * Chooses between English and French for the interface and fills in message patterns. The English
 * text is itself the lookup key, so format asks text for the pattern, text asks isFrench whether
 * to consult the table, and an untranslated key comes back as it is. The language is worked out
 * anew at each call, so a changed setting applies to the next text requested.
 */
#include "core/Localization.h"

#include "core/SettingsSuite.h"

#include <QHash>
#include <QLocale>

namespace tirn {

namespace {

// French texts for the English keys. Keys that are already French need no entry.
const QHash<QString, QString>& frenchTable()
{
    // Keys are matched exactly, punctuation included. A translation must keep the placeholders in
    // the order of its key, because format fills them by position.
    static const QHash<QString, QString> table = {
        {QStringLiteral("AI prompts"), QStringLiteral("Prompts IA")},
        {QStringLiteral("Other tasks"), QStringLiteral("Autres tâches")},
        {QStringLiteral("Work messages"), QStringLiteral("Messages de travail")},
        {QStringLiteral("Documents"), QStringLiteral("Documents")},
        {QStringLiteral("Emails"), QStringLiteral("Courriels")},
        {QStringLiteral("Personal messages"), QStringLiteral("Messages personnels")},
        {QStringLiteral("Add your %@ API key in the Models tab."),
         QStringLiteral("Ajoutez votre clé API %@ dans l'onglet Modèles.")},
        {QStringLiteral("Service error (%lld): %@"), QStringLiteral("Erreur du service (%lld) : %@")},
        {QStringLiteral("Service error (%lld). Try again later."),
         QStringLiteral("Erreur du service (%lld). Réessayez plus tard.")},
        {QStringLiteral("The request timed out. Check your connection and try again."),
         QStringLiteral("La requête a expiré. Vérifiez votre connexion et réessayez.")},
        {QStringLiteral("The server returned an unexpected response."),
         QStringLiteral("Le serveur a renvoyé une réponse inattendue.")},
        {QStringLiteral("Could not read the response from the server."),
         QStringLiteral("Impossible de lire la réponse du serveur.")},
        {QStringLiteral("Microphone access was denied. Enable it in Settings → Tirn."),
         QStringLiteral("L'accès au micro a été refusé. Activez-le dans Réglages → Tirn.")},
        {QStringLiteral("No audio was recorded."), QStringLiteral("Aucun son n'a été enregistré.")},
        {QStringLiteral("Nothing was heard — check that Tirn has microphone access"),
         QStringLiteral("Rien n'a été entendu — vérifiez que Tirn a accès au micro")},
    };
    return table;
}

} // namespace

QString Localization::languageChoice()
{
    return SettingsSuite::standard().string(QStringLiteral("murmelbrook.appLanguageChoice")).value_or(QStringLiteral("system"));
}

bool Localization::isFrench()
{
    const QString choice = languageChoice();
    if (choice == QLatin1String("fr-CA"))
        return true;
    if (choice == QLatin1String("en"))
        return false;
    // Reached for "system" and for any value other than the two explicit ones. Only the first
    // preferred language counts: "fr-FR" gives French, while "en-US" followed by "fr-FR" gives
    // English.
    const QStringList preferred = QLocale::system().uiLanguages();
    return !preferred.isEmpty() && preferred.first().startsWith(QLatin1String("fr"));
}

QString Localization::text(const QString& key)
{
    if (isFrench()) {
        const auto& table = frenchTable();
        const auto it = table.constFind(key);
        if (it != table.constEnd())
            return *it;
    }
    return key;
}

// Arguments go in from left to right, whichever placeholder comes next: "Service error (%lld): %@"
// with "503" and "busy" gives "Service error (503): busy". Surplus arguments are ignored, and a
// placeholder without one becomes empty.
QString Localization::format(const QString& key, const QStringList& args)
{
    const QString pattern = text(key);
    QString out;
    out.reserve(pattern.size() + 32);
    int next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // Only the pattern is scanned, so a percent sign inside an argument is copied as it
        // stands. One that starts neither placeholder falls through and is kept.
        if (pattern.at(i) == QLatin1Char('%')) {
            if (pattern.mid(i, 2) == QLatin1String("%@")) {
                out += next < args.size() ? args.at(next++) : QString();
                i += 1;
                continue;
            }
            if (pattern.mid(i, 4) == QLatin1String("%lld")) {
                out += next < args.size() ? args.at(next++) : QString();
                // The loop adds one more, which makes up the four characters of "%lld".
                i += 3;
                continue;
            }
        }
        out += pattern.at(i);
    }
    return out;
}

} // namespace tirn
