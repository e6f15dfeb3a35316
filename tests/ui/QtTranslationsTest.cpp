// Qt's own texts (file picker, dialog buttons) follow the interface's language.
#include "ui/shell/QtTranslations.h"

#include "base/SettingsSuite.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTranslator>

#include <gtest/gtest.h>

namespace tirn {

namespace {
// Looks the word up in Qt's own context at the moment of the call, so the answer shows which
// translator is installed right then. With none installed, translate() hands back the source text,
// "Cancel".
QString cancelText()
{
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}
} // namespace

TEST(QtTranslations, TheInterfaceLanguageIsFrenchUnlessEnglishWasChosen)
{
    const QString key = QStringLiteral("murmelbrook.appLanguageChoice");
    // Has to come before the loop, which writes the key and leaves "en" stored at its end.
    EXPECT_EQ(QtTranslations::interfaceLanguage(), QStringLiteral("fr"));
    // Only the first entry spells out std::pair: it fixes the element type for the bare braces
    // after it.
    for (const auto& [choice, language] : {std::pair{"system", "fr"}, {"fr-CA", "fr"}, {"en", "en"}}) {
        SettingsSuite::standard().setString(key, QString::fromLatin1(choice));
        EXPECT_EQ(QtTranslations::interfaceLanguage(), QString::fromLatin1(language)) << choice;
    }
}

TEST(QtTranslations, QtsFrenchTextsAreInstalledWhenTheFileExists)
{
    const QString folder = QtTranslations::defaultFolder();
    if (!QFile::exists(QDir(folder).filePath(QStringLiteral("qtbase_fr.qm"))))
        GTEST_SKIP() << "Qt's translations are not installed in " << qPrintable(folder);
    ASSERT_TRUE(QtTranslations::install(QStringLiteral("fr"), folder));
    ASSERT_NE(QtTranslations::installed(), nullptr);
    EXPECT_EQ(cancelText(), QStringLiteral("Annuler"));

    // English needs no file, and takes the French texts away.
    EXPECT_FALSE(QtTranslations::install(QStringLiteral("en"), folder));
    // The false result alone would not show that the French translator is gone, hence this check
    // and the text below.
    EXPECT_EQ(QtTranslations::installed(), nullptr);
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
}

TEST(QtTranslations, WithoutTheFileQtStaysInEnglish)
{
    // The folder exists but holds no .qm file, so the failure comes from the missing file and not
    // from a missing folder.
    const QString empty = test::TestEnvironment::root() + QStringLiteral("/no-translations");
    QDir().mkpath(empty);
    EXPECT_FALSE(QtTranslations::install(QStringLiteral("fr"), empty));
    EXPECT_EQ(QtTranslations::installed(), nullptr);
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
}

} // namespace tirn
