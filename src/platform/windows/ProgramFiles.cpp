#include "platform/ProgramFiles.h"

#include "platform/FileOperations.h"
#include "platform/Folder.h"
#include "platform/PathText.h"
#include "platform/PrivateFile.h"
#include "platform/windows/Native.h"

namespace platform {

using namespace windows;

namespace {

bool IsFolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(LongPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string FileNameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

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

std::string ProgramFilePath(const std::string& executable, const std::string& beside,
                            UserFolder folder) {
    if (KeepsFilesBeside(executable)) {
        return beside;
    }
    const std::string user = folder == UserFolder::Config ? UserConfigFolder() : UserStateFolder();
    if (user.empty()) {
        return beside;
    }
    return user + "/" + kUserFolderName + "/" + FileNameOf(beside);
}

bool MakeParentFolder(const std::string& path) {
    const std::string parent = FolderOf(path);
    return IsFolder(parent) || CreateDirectories(parent, 0700);
}

} // namespace platform
