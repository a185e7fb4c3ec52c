/*
 * Loads shared modules, looks up their entries and keeps the text of the last failure for each
 * thread. A bare file name is sought beside the executable, then in the installed module folder,
 * and is otherwise left to the search of dlopen; a name with a slash is used as it stands.
 * LoadModule and ModuleEntry return null on failure. Success does not clear an older text, so
 * ModuleErrorText is to be asked only after a null.
 */
#include "platform/ModuleLoader.h"

#include "platform/PathText.h"
#include "platform/ProgramFiles.h"
#include "platform/SystemPaths.h"

#include <dlfcn.h>
#include <unistd.h>

namespace platform {

namespace {

// dlerror() is cleared by reading it, so the text is kept per thread.
thread_local std::string moduleErrorText;

void RecordDlError(const std::string& fallback) {
    const char* text = ::dlerror();
    moduleErrorText = text != nullptr ? text : fallback;
}

// Modules live beside the real binary, whatever tests make ExecutablePath() say.
std::string RealExecutableFolder() {
    const std::string& executable = RealExecutablePath();
    return executable.empty() ? std::string() : FolderOf(executable);
}

std::string ResolveModulePath(const std::string& fileName) {
    if (fileName.find('/') != std::string::npos) {
        return fileName;
    }
    std::string folder = RealExecutableFolder();
    if (!folder.empty()) {
        // The root folder already ends in a slash; joining it like the others would give "//name".
        std::string beside = folder == "/" ? "/" + fileName : folder + "/" + fileName;
        // Asks only whether the file exists. One that is there but cannot be loaded ends the
        // search, and dlopen then reports it.
        if (::access(beside.c_str(), F_OK) == 0) {
            return beside;
        }
        // An installed program: bin/ holds the programs, the modules lie apart.
        std::string installed = InstalledModuleFolder(RealExecutablePath()) + "/" + fileName;
        if (::access(installed.c_str(), F_OK) == 0) {
            return installed;
        }
    }
    return fileName;
}

} // namespace

ModuleHandle LoadModule(const std::string& fileName) {
    if (fileName.empty()) {
        moduleErrorText = "no module name given";
        return nullptr;
    }
    const std::string path = ResolveModulePath(fileName);
    ::dlerror();
    // RTLD_NOW makes a missing function fail here and not at its first call; RTLD_LOCAL keeps the
    // module's symbols from serving modules loaded later.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        RecordDlError(fileName + ": cannot be loaded");
    }
    return module;
}

void* ModuleEntry(ModuleHandle module, const std::string& name) {
    if (module == nullptr) {
        moduleErrorText = "no module loaded";
        return nullptr;
    }
    ::dlerror();
    void* entry = ::dlsym(module, name.c_str());
    // A symbol whose value is null counts as missing too; dlerror then has no text and the
    // fallback is used.
    if (entry == nullptr) {
        RecordDlError(name + ": no such entry");
    }
    return entry;
}

// Pointers from ModuleEntry must not be used once the module is unloaded.
void FreeModule(ModuleHandle module) {
    if (module != nullptr) {
        ::dlclose(module);
    }
}

std::string ModuleErrorText() {
    return moduleErrorText;
}

} // namespace platform
