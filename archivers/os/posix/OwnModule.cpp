#include "../OwnModule.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>

std::string OwnModuleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnModuleFolder), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    // The loader may have been given a relative name; settle it now.
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) {
        return {};
    }
    const std::string path = resolved;
    return path.substr(0, path.rfind('/') + 1);
}

void KeepModuleLoaded() {}

bool ProcessIsEnding() {
    return false;
}
