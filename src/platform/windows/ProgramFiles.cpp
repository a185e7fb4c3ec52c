#include "platform/ProgramFiles.h"

#include "platform/FileOperations.h"
#include "platform/Folder.h"
#include "platform/PathText.h"
#include "platform/PrivateFile.h"
#include "platform/windows/Native.h"

namespace platform {

using namespace windows;

namespace {

// Whether this process may create files in folder: asked by creating one,
// which is what the system's answer depends on (access list, read-only
// media, virtualised Program Files).
bool MayWriteIn(const std::string& folder) {
    const auto opened = Folder::Open(folder);
    if (!opened) {
        return false;
    }
    std::string name;
    UniqueHandle probe = opened->CreateUniqueFile(".autounpack-probe-", ".tmp", name);
    if (!probe.valid()) {
        return false;
    }
    FILE_DISPOSITION_INFO gone{TRUE};
    ::SetFileInformationByHandle(probe.get(), FileDispositionInfo, &gone, sizeof gone);
    return true;
}

} // namespace

// The modules lie beside the executable on Windows, installed or not.
std::string InstalledModuleFolder(const std::string& executable) {
    return FolderOf(executable);
}

bool KeepsFilesBeside(const std::string& executable) {
    return MayWriteIn(FolderOf(executable));
}

std::string UserStateFolder() {
    const DWORD needed = ::GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (needed == 0) {
        return UserConfigFolder();
    }
    std::wstring value(needed, L'\0');
    value.resize(::GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), needed));
    return ProgramPath(value);
}

} // namespace platform
