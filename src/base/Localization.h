#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

namespace tirn {

// User texts are keyed by their source text; a key without a translation for the language is
// its own text. The program fixes the interface language once at launch
// (`adoptLaunchLanguage`), so a choice made in the settings shows after a relaunch; until
// then (code that runs without the application) it follows the standard setting
// "murmelbrook.appLanguageChoice" ("system", "en" or "fr-CA") as it stands.
class Localization {
public:
    static inline const QString choiceKey = QStringLiteral("murmelbrook.appLanguageChoice");
    // The per-application language list the settings write beside the choice.
    static inline const QString languagesKey = QStringLiteral("AppleLanguages");

    // Fixes the interface language for the rest of the run: the first entry of the standard
    // setting "AppleLanguages", else the system's languages. Called once, at launch, before
    // any other thread runs.
    static void adoptLaunchLanguage();
    // Forgets the fixed language, as a new process would.
    static void resetLaunchLanguage();

    // True when the interface speaks French (explicit choice, or the system's first
    // preferred language begins with "fr").
    static bool isFrench();
    // The interface language in force: the one fixed at launch, else the stored choice.
    static QString interfaceChoice();
    // The stored choice, read now ("system" when none).
    static QString languageChoice();
    // The locale numbers, dates and names are written in: the chosen language's, else the system's.
    static QLocale locale();
    static QString text(const QString& key);
    // Looks the key up, then replaces each "%@" and "%lld" in order with the arguments.
    static QString format(const QString& key, const QStringList& args);
    // `text` ended as a sentence: a full stop is added unless it ends with one already (or
    // with "!", "?" or "…"), so that another sentence may follow it.
    static QString sentence(const QString& text);
};

// Shorthand for Localization::text.
inline QString L(const char* key)
{
    return Localization::text(QString::fromUtf8(key));
}

} // namespace tirn
