/*
 * Settles which language the interface speaks and turns English source texts into it. The choice
 * is one process-wide value fixed at launch or, while that is empty, the stored setting; isFrench
 * and locale both get it through interfaceChoice, and text consults the French table only when
 * isFrench says so. Texts with placeholders go through format, which translates first and fills in
 * afterwards. The launch value has no lock, so adoptLaunchLanguage and resetLaunchLanguage must
 * not run while another thread asks for a text.
 */
#include "base/Localization.h"

#include "base/SettingsSuite.h"

#include <QHash>
#include <QLocale>

namespace tirn {

namespace {

// French texts for the English keys. Keys that are already French need no entry.
const QHash<QString, QString>& frenchTable()
{
    // Built on the first French lookup and only read afterwards, so lookups need no lock. A key
    // must equal the source text character for character, curly quotes and dashes included, or the
    // English shows. A translation must keep its placeholders in the key's order, because format
    // fills them by position and not by kind.
    static const QHash<QString, QString> table = {
        {QStringLiteral("AI prompts"), QStringLiteral("Prompts IA")},
        {QStringLiteral("New note"), QStringLiteral("Nouvelle note")},
        {QStringLiteral("Other tasks"), QStringLiteral("Autres tâches")},
        {QStringLiteral("Work messages"), QStringLiteral("Messages de travail")},
        {QStringLiteral("Documents"), QStringLiteral("Documents")},
        {QStringLiteral("Emails"), QStringLiteral("Courriels")},
        {QStringLiteral("Personal messages"), QStringLiteral("Messages personnels")},
        {QStringLiteral("Add your %@ API key in Settings › API keys."),
         QStringLiteral("Ajoutez votre clé API %@ dans Réglages › Clés API.")},
        {QStringLiteral("Service error (%lld): %@"), QStringLiteral("Erreur du service (%lld) : %@")},
        {QStringLiteral("Service error (%lld). Try again later."),
         QStringLiteral("Erreur du service (%lld). Réessayez plus tard.")},
        {QStringLiteral("The request timed out. Check your connection and try again."),
         QStringLiteral("La requête a expiré. Vérifiez votre connexion et réessayez.")},
        {QStringLiteral("The server returned an unexpected response."),
         QStringLiteral("Le serveur a renvoyé une réponse inattendue.")},
        {QStringLiteral("Could not read the response from the server."),
         QStringLiteral("Impossible de lire la réponse du serveur.")},
        {QStringLiteral("Microphone access was denied. Enable it in the desktop's sound settings."),
         QStringLiteral("L'accès au micro a été refusé. Activez-le dans les réglages de son du bureau.")},
        {QStringLiteral("No audio was recorded."), QStringLiteral("Aucun son n'a été enregistré.")},
        {QStringLiteral("Nothing was heard — check that Tirn has microphone access"),
         QStringLiteral("Rien n'a été entendu — vérifiez que Tirn a accès au micro")},
        {QStringLiteral("The model identifier is not valid."),
         QStringLiteral("L'identifiant du modèle n'est pas valide.")},
        {QStringLiteral("This device does not support Apple Intelligence."),
         QStringLiteral("Cet appareil ne prend pas en charge Apple Intelligence.")},
        {QStringLiteral("PocketSphinx does not support “%@” on this computer."),
         QStringLiteral(
             "La reconnaissance système (PocketSphinx) ne connaît pas la langue « %@ » : elle ne reconnaît que "
             "l'anglais (US). Choisissez « Automatique » ou « English (US) » comme langue du mode.")},
        {QStringLiteral("The system recogniser (PocketSphinx) is temporarily unavailable. Try again in a moment."),
         QStringLiteral(
             "La reconnaissance système (PocketSphinx) est momentanément indisponible. Réessayez dans un instant.")},
        {QStringLiteral("Apple Intelligence is turned off on this computer. Pick a cloud model for this feature in "
                        "Settings → AI."),
         QStringLiteral("Apple Intelligence est désactivé sur cet ordinateur. Choisissez un modèle infonuagique pour "
                        "cette fonction dans Réglages → IA.")},
        {QStringLiteral("The on-device model is still downloading — try again soon."),
         QStringLiteral("Le modèle sur l'appareil est encore en téléchargement — réessayez bientôt.")},
        {QStringLiteral("Apple Intelligence is not available right now."),
         QStringLiteral("Apple Intelligence n'est pas disponible pour le moment.")},
        {QStringLiteral(
             "Too long for Apple Intelligence: the on-device model is limited to ≈4,000 tokens (prompt + text + "
             "reply) and Apple does not allow raising it. Shorten the prompt, or pick a cloud model for this "
             "feature in Settings → AI."),
         QStringLiteral(
             "Trop long pour Apple Intelligence : le modèle sur l'appareil est limité à ≈4 000 jetons (prompt + "
             "texte + réponse) et Apple ne permet pas d'augmenter cette limite. Raccourcis le prompt, ou choisis "
             "un modèle infonuagique pour cette fonction dans Réglages → IA.")},
        {QStringLiteral("Apple Intelligence error: %@"), QStringLiteral("Erreur d'Apple Intelligence : %@")},
        {QStringLiteral("Nothing to classify"), QStringLiteral("Rien à classer")},
        {QStringLiteral("What's New"), QStringLiteral("Nouveautés")},
        {QStringLiteral("%lld dictations classified"), QStringLiteral("%lld dictées classées")},
        {QStringLiteral("The analyzer returned no actionable suggestions."),
         QStringLiteral("L'analyse n'a donné aucune suggestion applicable.")},
    };
    return table;
}

// The language fixed at launch; empty while none is.
QString s_launchChoice;

} // namespace

void Localization::adoptLaunchLanguage()
{
    const QStringList languages = SettingsSuite::standard().stringArray(languagesKey).value_or(QStringList());
    // An absent list or an empty first entry is kept as "system", not as an empty string: empty
    // means that nothing is fixed, and interfaceChoice would go on following the stored choice
    // during the run.
    s_launchChoice = languages.isEmpty() || languages.first().isEmpty() ? QStringLiteral("system") : languages.first();
}

void Localization::resetLaunchLanguage()
{
    s_launchChoice.clear();
}

QString Localization::languageChoice()
{
    return SettingsSuite::standard().string(choiceKey).value_or(QStringLiteral("system"));
}

QString Localization::interfaceChoice()
{
    return s_launchChoice.isEmpty() ? languageChoice() : s_launchChoice;
}

QLocale Localization::locale()
{
    const QString choice = interfaceChoice();
    if (choice == QLatin1String("fr-CA"))
        return QLocale(QLocale::French, QLocale::Canada);
    // A plain "en" is tied to the United States here, before the general case below can take it
    // without a country.
    if (choice == QLatin1String("en"))
        return QLocale(QLocale::English, QLocale::UnitedStates);
    // Another region in the launch list, such as "en-GB" or "fr-FR", keeps its own number and date
    // forms. Anything else, "system" or "de" for example, takes the system's locale.
    if (choice.startsWith(QLatin1String("fr")) || choice.startsWith(QLatin1String("en")))
        return QLocale(choice);
    return QLocale::system();
}

bool Localization::isFrench()
{
    const QString choice = interfaceChoice();
    if (choice.startsWith(QLatin1String("fr")))
        return true;
    if (choice.startsWith(QLatin1String("en")))
        return false;
    // Reached for "system" and for a language without texts here, such as "de". Only the first
    // system language counts: German followed by French gives English, and so does an empty list.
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

// Walks the translated pattern once, copying characters and swapping placeholders for arguments.
// Both kinds draw on one counter: in English, "Service error (%lld): %@" with "503" and "Busy"
// gives "Service error (503): Busy". Inserted text is not scanned again, so an argument that
// itself holds "%@" comes out unchanged.
QString Localization::format(const QString& key, const QStringList& args)
{
    const QString pattern = text(key);
    QString out;
    out.reserve(pattern.size() + 32);
    int next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) == QLatin1Char('%')) {
            if (pattern.mid(i, 2) == QLatin1String("%@")) {
                // A placeholder with no argument left becomes empty text; surplus arguments are
                // ignored.
                out += next < args.size() ? args.at(next++) : QString();
                // The loop's own step passes the last character of the placeholder, hence 1 here
                // and 3 for the four characters of "%lld".
                i += 1;
                continue;
            }
            if (pattern.mid(i, 4) == QLatin1String("%lld")) {
                out += next < args.size() ? args.at(next++) : QString();
                i += 3;
                continue;
            }
        }
        // A percent sign that starts neither placeholder, as in "50 %", lands here and is copied
        // as plain text.
        out += pattern.at(i);
    }
    return out;
}

QString Localization::sentence(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The empty test must come first, since back() may not be called on an empty string. "Busy "
    // gives "Busy." and "Wait… " gives "Wait…", while a text of blanks gives an empty string and
    // no lone full stop.
    if (trimmed.isEmpty() || QStringLiteral(".!?…").contains(trimmed.back()))
        return trimmed;
    return trimmed + QLatin1Char('.');
}

} // namespace tirn
