// The program as a desktop, a login or a terminal starts it. Loading the program's libraries (Qt,
// FFmpeg, the speech engines: some two hundred) takes a tenth of a second of an idle machine and
// much more of a busy one, and a press of the dictation shortcut made meanwhile would reach the
// window in front. So this small program, which loads nothing of them, first takes the profile
// and grabs the dictation shortcuts on a display connection of its own, then loads the program
// and hands both over to it: the program's key grabber goes on with that connection, where the
// presses made during the start-up are waiting.
#include "launcher/LaunchSettings.h"
#include "platform/LaunchHandOff.h"
#include "platform/ProfileLockFile.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folders of `file`, made as the program makes them (0700 under the umask), so that even the
// first launch of a profile grabs early.
void makeFoldersOf(const std::string& file)
{
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
        if (::mkdir(file.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
            return;
}

// The profile's lock, when this launch can take it: another launch that holds it grabs nothing,
// and the program then says what it says without a launcher.
int takeProfile()
{
    const std::string file = tirn::LaunchSettings::profileLockFile();
    makeFoldersOf(file);
    const int fd = tirn::ProfileLockFile::open(file.c_str());
    if (fd < 0)
        return -1;
    if (tirn::ProfileLockFile::lock(fd) != tirn::ProfileLockFile::Locked::held) {
        ::close(fd);
        return -1;
    }
    tirn::ProfileLockFile::noteHolder(fd);
    return fd;
}

// The program's library: beside this program in the build, in lib/tirn once installed. Looked
// for by path rather than through the run path, which a sanitizer's dlopen does not read.
std::string programLibrary()
{
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        const std::string path(self, size_t(length));
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        for (const std::string& candidate : {folder + tirn::LaunchHandOff::programLibrary,
                                             folder + "../lib/tirn/" + tirn::LaunchHandOff::programLibrary})
            if (::access(candidate.c_str(), R_OK) == 0)
                return candidate;
    }
    return tirn::LaunchHandOff::programLibrary;
}

} // namespace

int main(int argc, char* argv[])
{
    // Everything this process writes holds the user's words: files 0600 and folders 0700.
    ::umask(077);
    tirn::LaunchHandOff handOff;
    handOff.profileLock = takeProfile();
    if (handOff.profileLock >= 0 && tirn::LaunchSettings::shortcutsOnX11(argc, argv))
        handOff.keys = tirn::X11EarlyKeyGrab::make(tirn::LaunchSettings::dictationShortcuts());
    void* program = ::dlopen(programLibrary().c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!program) {
        std::fprintf(stderr, "tirn: %s\n", ::dlerror());
        return 127;
    }
    const auto entry = reinterpret_cast<tirn::LaunchHandOff::Entry>(::dlsym(program, tirn::LaunchHandOff::entryName));
    if (!entry) {
        std::fprintf(stderr, "tirn: %s\n", ::dlerror());
        return 127;
    }
    return entry(argc, argv, handOff);
}
