/*
 * Takes the report path from UBSAN_OPTIONS and hands it to the undefined-behaviour runtime through
 * a setter looked up by name; nothing happens when the variable, the runtime or the setter is
 * absent.
 */
#include "base/SanitizerReports.h"

#include <QByteArray>
#include <QList>

#include <cstdlib>

#include <dlfcn.h>

namespace tirn {

void SanitizerReports::followOptions()
{
    const char* options = std::getenv("UBSAN_OPTIONS");
    if (!options)
        return;
    QByteArray path;
    // The last log_path wins: "a=1:log_path=/tmp/r" gives "/tmp/r".
    for (const QByteArray& option : QByteArray(options).split(':')) {
        if (option.startsWith("log_path="))
            path = option.mid(int(sizeof("log_path=") - 1));
    }
    if (!path.isEmpty())
        sendTo(path.constData());
}

void SanitizerReports::sendTo(const char* path)
{
    // Only the runtime already in the process is asked: none is loaded for this.
    void* runtime = ::dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!runtime)
        return;
    using SetReportPath = void (*)(const char*);
    if (auto set = reinterpret_cast<SetReportPath>(::dlsym(runtime, "__sanitizer_set_report_path")))
        set(path);
    ::dlclose(runtime);
}

} // namespace tirn
