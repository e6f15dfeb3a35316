#pragma once

#include <QString>

class QTranslator;

namespace tirn {

// Qt's own texts (the file picker, the buttons of dialogs) in the interface's language.
class QtTranslations {
public:
    // The interface speaks French unless the user chose English.
    static QString interfaceLanguage();
    // Qt's translations folder.
    static QString defaultFolder();

    // Installs "qtbase_<language>.qm" from `folder` on the application, in place of one
    // installed before. False when there is none: Qt's texts stay in English. English itself
    // needs no file.
    static bool install(const QString& language, const QString& folder);
    // The translator installed by `install`; null when none is.
    static QTranslator* installed();
};

} // namespace tirn
