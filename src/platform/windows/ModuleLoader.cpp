#include "platform/ModuleLoader.h"

#include "platform/ErrorText.h"
#include "platform/PathText.h"
#include "platform/SystemPaths.h"
#include "platform/windows/Native.h"

namespace platform {

using namespace windows;

namespace {

thread_local std::string moduleErrorText;

void RecordModuleError(const std::string& what) {
    moduleErrorText = what + ": " + ErrorNumberText(static_cast<int>(::GetLastError()));
}

// Modules live beside the real executable, whatever tests make ExecutablePath() say.
std::string ResolveModulePath(const std::string& fileName) {
    if (fileName.find_first_of("/\\") != std::string::npos) {
        return fileName;
    }
    const std::string& executable = RealExecutablePath();
    return executable.empty() ? std::string() : FolderOf(executable) + "/" + fileName;
}

} // namespace

ModuleHandle LoadModule(const std::string& fileName) {
    if (fileName.empty()) {
        moduleErrorText = "no module name given";
        return nullptr;
    }
    const std::string path = ResolveModulePath(fileName);
    if (path.empty()) {
        moduleErrorText = fileName + ": the program's own folder is unknown";
        return nullptr;
    }
    // A full path, and what it needs from its own folder and the system's
    // only: never the current folder or PATH, where anyone may put a DLL.
    // LoadLibraryExW takes no \\?\ path; the program's folder is short.
    std::wstring wide = Wide(path);
    for (wchar_t& c : wide) {
        c = c == L'/' ? L'\\' : c;
    }
    HMODULE module = ::LoadLibraryExW(
        wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        RecordModuleError(fileName + ": cannot be loaded");
    }
    return reinterpret_cast<ModuleHandle>(module);
}

void* ModuleEntry(ModuleHandle module, const std::string& name) {
    if (module == nullptr) {
        moduleErrorText = "no module loaded";
        return nullptr;
    }
    void* entry =
        reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name.c_str()));
    if (entry == nullptr) {
        RecordModuleError(name + ": no such entry");
    }
    return entry;
}

void FreeModule(ModuleHandle module) {
    if (module != nullptr) {
        ::FreeLibrary(static_cast<HMODULE>(module));
    }
}

std::string ModuleErrorText() {
    return moduleErrorText;
}

} // namespace platform
