// Creation below a folder's handle under the real Windows calls: folders and
// files are made one name at a time, never through a reparse point, a name
// that is not one component is refused, and the volume's space is told.
// Plain checks, no test framework: each failure is printed, and the count
// is the exit status.

#include "../../../archivers/os/FolderFiles.h"
#include "../../../archivers/os/VolumeSpace.h"
#include "../../../archivers/os/windows/WideText.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Counts the checks that did not hold. main returns it, so a run with every check met exits with
// 0.
int failures = 0;

// A failed check is printed and counted but does not stop the run, so a caller has to return by
// itself where later steps need what was checked.
void Check(bool ok, const std::string& what, const std::string& detail = {}) {
    if (!ok) {
        ++failures;
        std::printf("FAILED: %s\n%s\n", what.c_str(), detail.c_str());
    }
}

// A short write counts as a failure too: the byte count has to equal the text's length, not just
// the call succeed.
bool Write(NativeHandle file, const std::string& text) {
    DWORD written = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// The empty second iterator marks the end of the stream. A file that cannot be opened gives an
// empty string, which differs from the texts expected here. Binary mode keeps the bytes as they
// are on disk.
std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void CreatesBelowTheFolder(const fs::path& scratch) {
    std::string reason;
    // Two levels are missing below scratch, so the call has to make the parents as well as the
    // last folder.
    const fs::path destination = scratch / "made on the way" / "destination";
    UniqueHandle root = OpenDestinationFolder(Utf8FromWide(destination.wstring()), reason);
    Check(root.Valid() && fs::is_directory(destination), "the destination is made", reason);
    // Everything below is made relative to this handle, so nothing more can be tried without it.
    if (!root.Valid()) {
        return;
    }
    bool made = false;
    UniqueHandle folder = OpenOrMakeFolderAt(root.Get(), "sub", made, reason);
    Check(folder.Valid() && made, "a folder is made", reason);
    // The same variable still holds true from the call before, so the check on !made also shows
    // that the call sets it when it only opens.
    UniqueHandle again = OpenOrMakeFolderAt(root.Get(), "sub", made, reason);
    Check(again.Valid() && !made, "an existing folder is opened, not made again", reason);

    const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC.txt"; // UTF-8 in, UTF-16 on disk
    NewFileAt created = CreateFileAt(folder.Get(), name, 0644, true, reason);
    Check(created.file.Valid() && !created.replacedSize, "a file is made", reason);
    Write(created.file.Get(), "first");
    // Closes the handle, so that the next call meets a finished file and not one still open here.
    created.file.Reset();
    NewFileAt replaced = CreateFileAt(folder.Get(), name, 0644, true, reason);
    // "first" is five bytes long, hence the size of 5. The creation before it found nothing of
    // that name and told no size.
    Check(replaced.file.Valid() && replaced.replacedSize == 5u,
          "a file of that name is replaced, its size told", reason);
    Write(replaced.file.Get(), "second");
    replaced.file.Reset();
    Check(Read(destination / "sub" / fs::path(WideFromUtf8(name))) == "second",
          "the file holds what was written last");
    reason.clear();
    NewFileAt kept = CreateFileAt(folder.Get(), name, 0644, false, reason);
    // The content is read again as well, since a file emptied before the refusal would otherwise
    // go unnoticed.
    Check(!kept.file.Valid() && kept.inUse &&
              Read(destination / "sub" / fs::path(WideFromUtf8(name))) == "second",
          "without replacing, a file of that name stays and is told in use", reason);

    // The next check compares the reason exactly, so it must not be left over from an earlier
    // call.
    reason.clear();
    // Replacing is allowed here, so the refusal can only come from the folder standing there.
    NewFileAt onFolder = CreateFileAt(root.Get(), "sub", 0644, true, reason);
    Check(!onFolder.file.Valid() && reason == "a folder of that name exists",
          "a folder is never replaced by a file", reason);
    reason.clear();
    UniqueHandle onFile = OpenOrMakeFolderAt(folder.Get(), name, made, reason);
    Check(!onFile.Valid() && reason == "a file or link of that name is in the way",
          "a file is never taken for a folder", reason);
    // Both kinds of separator, the two dot names and the empty name go to both calls, and each
    // name passes only if neither call gives a handle.
    for (const std::string& bad : {std::string(".."), std::string("."), std::string("a\\b"),
                                   std::string("..\\escape"), std::string("a/b"), std::string()}) {
        reason.clear();
        Check(!CreateFileAt(root.Get(), bad, 0644, true, reason).file.Valid() &&
                  !OpenOrMakeFolderAt(root.Get(), bad, made, reason).Valid(),
              "not one component: " + bad, reason);
    }
    // "..\escape" below the destination would end up here, one level up.
    Check(!fs::exists(scratch / "made on the way" / "escape"), "nothing lands above");

    // A link inside the destination to a folder outside it: never followed.
    const fs::path outside = scratch / "outside";
    fs::create_directories(outside);
    // Wine answers that it made the link and makes nothing: only a link that
    // is there is tried.
    const fs::path link = destination / "link";
    // The result is not used, because the attributes read next decide whether there is a link.
    // Windows may also refuse to make one for want of the privilege.
    CreateSymbolicLinkW(link.wstring().c_str(), outside.wstring().c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY);
    const DWORD attributes = GetFileAttributesW(link.wstring().c_str());
    // The invalid value has to be ruled out first: it is 0xFFFFFFFF, with every bit set, so the
    // reparse bit alone would look present for a missing link.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        reason.clear();
        UniqueHandle through = OpenOrMakeFolderAt(root.Get(), "link", made, reason);
        Check(!through.Valid(), "a link to a folder is not opened as a folder", reason);
        NewFileAt over = CreateFileAt(root.Get(), "link", 0644, true, reason);
        // Whether the call refuses or puts a file in the link's place is left open; what counts is
        // that the folder outside stays empty.
        Check(fs::is_empty(outside), "nothing is written through a link", reason);
    } else {
        std::printf("no link could be made here: that case is not tried\n");
    }

    VolumeSpace space;
    Check(QueryVolumeSpace(root.Get(), space) && space.block > 0 && space.totalBlocks > 0 &&
              space.freeBlocks <= space.totalBlocks,
          "the volume's space is told");
}

} // namespace

int main() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps runs at the same time out of each other's folder.
    const fs::path scratch =
        fs::path(temp) / ("autounpack-folder-test-" + std::to_string(GetCurrentProcessId()));
    // The handles opened in there are closed when it returns, before the folder is removed; an
    // open one could keep its folder from going.
    CreatesBelowTheFolder(scratch);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    std::printf("%d failed\n", failures);
    return failures;
}
