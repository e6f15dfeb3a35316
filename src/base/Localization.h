#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

namespace tirn {

// User texts are keyed by their source text. The interface language is the standard
// setting "murmelbrook.appLanguageChoice" ("system", "en" or "fr-CA"); a key without a
// translation for the language is its own text.
class Localization {
public:
    // True when the interface speaks French (explicit choice, or the system's first
    // preferred language begins with "fr").
    static bool isFrench();
    static QString languageChoice();
    // The locale numbers, dates and names are written in: the chosen language's, else the system's.
    static QLocale locale();
    static QString text(const QString& key);
    // Looks the key up, then replaces each "%@" and "%lld" in order with the arguments.
    static QString format(const QString& key, const QStringList& args);
};

// Shorthand for Localization::text.
inline QString L(const char* key) { return Localization::text(QString::fromUtf8(key)); }

} // namespace tirn
