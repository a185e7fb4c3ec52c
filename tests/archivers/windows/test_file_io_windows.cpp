// Reading handed archives and writing unpacked files under the real Windows
// calls: a path naming one of this process's handles opens that very file
// even after it is renamed, reads at offsets leave no position behind and
// end with 0, a folder is no regular file, nothing is mapped; pieces are
// written whole and in order, and the stored time becomes the file's. Plain checks, no test
// framework: each failure is printed, and the count is the exit status.

#include "../../../archivers/os/FileReading.h"
#include "../../../archivers/os/FileWriting.h"
#include "../../../archivers/os/windows/WideText.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
    if (!ok) {
        ++failures;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

std::string ReadString(NativeHandle file, std::uint64_t offset, std::size_t size) {
    std::string text(size, '\0');
    const std::int64_t got = ReadAt(file, text.data(), size, offset);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

} // namespace

int main() {
    const fs::path folder =
        fs::temp_directory_path() / ("reading-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    const fs::path path = folder / "archive.bin";
    std::ofstream(path, std::ios::binary) << "0123456789";

    std::uint64_t size = 0;
    const UniqueHandle byName = OpenRegularForReading(path.string(), size);
    Check(byName.Valid() && size == 10, "a regular file opens by its path with its size");

    // Renamed after opening: the handle's path still leads to it, the old
    // name to nothing.
    fs::rename(path, folder / "moved.bin");
    std::uint64_t ownSize = 0;
    const UniqueHandle byHandle = OpenRegularForReading(OwnHandlePath(byName.Get()), ownSize);
    Check(byHandle.Valid() && ownSize == 10 && byHandle.Get() != byName.Get(),
          "the own-handle path opens a handle of its own on the same file");
    std::uint64_t gone = 0;
    Check(!OpenRegularForReading(path.string(), gone).Valid(), "the old name opens nothing");

    const UniqueHandle reopened = ReopenForReading(byHandle.Get());
    Check(reopened.Valid(), "a handle reopens for another thread");
    struct Read {
        std::uint64_t offset;
        std::size_t size;
        const char* text;
    };
    for (const Read& read : {Read{4, 3, "456"}, Read{0, 2, "01"}, Read{8, 5, "89"}, Read{10, 4, ""},
                             Read{1u << 20, 4, ""}}) {
        for (const NativeHandle file : {byName.Get(), byHandle.Get(), reopened.Get()}) {
            Check(ReadString(file, read.offset, read.size) == read.text,
                  "at " + std::to_string(read.offset) + " reads " + read.text);
        }
    }
    char byte = 0;
    Check(ReadAt(byName.Get(), &byte, 1, 10) == 0, "reading at the end gives 0");

    std::uint64_t folderSize = 0;
    Check(!OpenRegularForReading(folder.string(), folderSize).Valid(),
          "a folder is not opened as an archive");
    Check(!OpenRegularForReading("\\\\?\\<handle>\\1\\4", folderSize).Valid() ||
              GetCurrentProcessId() == 1,
          "another process's handle reference is no file");
    Check(MapForReading(byName.Get(), 10) == nullptr, "nothing is mapped");

    const fs::path written = folder / "written.bin";
    {
        UniqueHandle out(CreateFileW(WidePath(written.string()).c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        std::string big(3 << 20, 'x');
        char a[] = "ab";
        char none[] = "";
        char c[] = "c";
        const iovec pieces[] = {{a, 2}, {none, 0}, {big.data(), big.size()}, {c, 1}};
        Check(out.Valid() && WriteAllPieces(out.Get(), pieces, 4), "pieces are written");
        // 2001-09-09 01:46:40 UTC, and a time before 1970 that FILETIME still holds.
        for (const std::time_t mtime : {std::time_t{1000000000}, std::time_t{-86400}}) {
            SetModifiedTime(out.Get(), mtime);
            FILETIME access{};
            FILETIME modified{};
            GetFileTime(out.Get(), nullptr, &access, &modified);
            const long long steps =
                (static_cast<long long>(modified.dwHighDateTime) << 32) | modified.dwLowDateTime;
            Check(steps == mtime * 10000000LL + 116444736000000000LL,
                  "the modification time is " + std::to_string(mtime));
        }
    }
    std::ifstream in(written, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    Check(text.size() == (3u << 20) + 3 && text.starts_with("abx") && text.ends_with("xc"),
          "the file holds every piece in order");

    return failures;
}
