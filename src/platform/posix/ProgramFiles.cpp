/*
 * Works out where the program's modules and its own files belong. An existing module folder marks
 * an installed program, which keeps nothing beside its executable; otherwise the right to write
 * there decides. UserStateFolder names a place per user and does not create it.
 */
#include "platform/ProgramFiles.h"

#include "platform/FileOperations.h"
#include "platform/PathText.h"
#include "platform/PrivateFile.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef AUTOUNPACK_INSTALLED_MODULE_FOLDER
// A build can set its own value, but it has to be relative, as it is joined to the executable's
// folder: /usr/bin/autounpack gives /usr/bin/../libexec/autounpack.
#define AUTOUNPACK_INSTALLED_MODULE_FOLDER "../libexec/autounpack"
#endif

namespace platform {

namespace {

bool IsFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

std::string InstalledModuleFolder(const std::string& executable) {
    return FolderOf(executable) + "/" + AUTOUNPACK_INSTALLED_MODULE_FOLDER;
}

bool KeepsFilesBeside(const std::string& executable) {
    if (IsFolder(InstalledModuleFolder(executable))) {
        return false; // even root's run of /usr/bin/autounpack writes nothing into /usr/bin
    }
    // The effective user's right, as opening the file will see it.
    return ::faccessat(AT_FDCWD, FolderOf(executable).c_str(), W_OK, AT_EACCESS) == 0;
}

std::string UserStateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute path counts; otherwise HOME is tried, and with neither the result is empty.
    if (state != nullptr && state[0] == '/') {
        return state;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state";
    }
    return {};
}

} // namespace platform
