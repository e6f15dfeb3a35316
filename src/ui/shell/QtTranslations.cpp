/*
 * Chooses the language of Qt's own texts and keeps at most one translator of its own on the
 * application, replacing it at each install.
 */
#include "ui/shell/QtTranslations.h"

#include "base/Localization.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace tirn {

namespace {
// Becomes null by itself when the translator is deleted, be it below or with the application that
// owns it.
QPointer<QTranslator> s_installed;
}

QString QtTranslations::interfaceLanguage()
{
    return Localization::interfaceChoice().startsWith(QLatin1String("en")) ? QStringLiteral("en")
                                                                           : QStringLiteral("fr");
}

QString QtTranslations::defaultFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool QtTranslations::install(const QString& language, const QString& folder)
{
    // The old translator goes before English is checked, so a change from "fr" to "en" does not
    // leave French texts behind.
    if (s_installed) {
        QCoreApplication::removeTranslator(s_installed);
        delete s_installed;
    }
    if (language == QLatin1String("en"))
        return false;
    auto* translator = new QTranslator(QCoreApplication::instance());
    // For "fr" this loads "qtbase_fr". If either step fails, the new translator is deleted and
    // installed() gives null, as the previous one is already gone.
    if (!translator->load(QStringLiteral("qtbase_") + language, folder)
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    s_installed = translator;
    return true;
}

QTranslator* QtTranslations::installed()
{
    return s_installed;
}

} // namespace tirn
