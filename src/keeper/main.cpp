// The clipboard's keeper after a run of Tirn (platform/linux/ClipboardKeeper): started by the
// program as it ends, with the file that holds the content to keep.
#include "base/SanitizerReports.h"
#include "platform/linux/ClipboardKeeper.h"

#include <QGuiApplication>

#include <sys/stat.h>

int main(int argc, char* argv[])
{
    ::umask(077);
    tirn::SanitizerReports::followOptions();
    // The selection it keeps is the X server's.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QString::fromLatin1(tirn::ClipboardKeeper::programName));
    if (argc != 2)
        return 2;
    return tirn::ClipboardKeeper::serve(QString::fromLocal8Bit(argv[1]));
}
