/*
 * Calls the built archiver modules the way a program would and turns what they report and unpack
 * into values tests can compare. CallEntry maps a module to its file and entry name and goes
 * through CallModule to CallModuleRaw, which loads and unloads the library around that one call.
 * ExtractWith takes the other route, through the adapter. HashTree describes an unpacked folder as
 * a map, and FileTimes reuses its keys, so both results line up path by path.
 */
#include "ModuleCall.h"

#include "AdapterLines.h"
#include "TempDir.h"
#include "unit_archive/ArchieverDll.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <cctype>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

#include "ArchiverEntry.h"

namespace fs = std::filesystem;

std::string ModulePath(const std::string& fileName) {
    return std::string(AUTOUNPACK_BIN_DIR) + "/" + fileName;
}

// A missing module or entry is recorded as a test failure without ending the test, and the caller
// gets -1. The entry pointer is valid only until dlclose, so the call has to come before it.
int CallModuleRaw(const std::string& modulePath, const std::string& entryName,
                  const std::string& commandLine, char* buffer, std::uint32_t size) {
    // RTLD_NOW resolves function symbols at load, so a missing one shows up here and not in the
    // middle of a call; RTLD_LOCAL keeps a module's symbols from serving libraries loaded later.
    void* handle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        ADD_FAILURE() << "cannot load " << modulePath << ": " << dlerror();
        return -1;
    }
    auto entry = reinterpret_cast<ArchiverEntry>(dlsym(handle, entryName.c_str()));
    int result = -1;
    if (entry == nullptr) {
        ADD_FAILURE() << modulePath << " has no entry " << entryName;
    } else {
        result = entry(nullptr, commandLine.c_str(), buffer, size);
    }
    dlclose(handle);
    return result;
}

std::string CallModule(const std::string& modulePath, const std::string& entryName,
                       const std::string& commandLine, std::size_t bufferSize) {
    std::vector<char> buffer(bufferSize, '\0');
    // With the default 1024 the entry is told 1023, so the zero in the last byte ends the string
    // even when a report fills the space it was given. bufferSize must be at least 1.
    CallModuleRaw(modulePath, entryName, commandLine, buffer.data(),
                  static_cast<std::uint32_t>(bufferSize - 1));
    return std::string(buffer.data());
}

std::string ModuleFile(ArchiverModule module) {
    switch (module) {
    case ArchiverModule::SevenZip:
        return "7-zip32.dll";
    case ArchiverModule::Unlha:
        return "UNLHA32.DLL";
    case ArchiverModule::Cab:
        return "cab32.dll";
    }
    return {};
}

std::string EntryName(ArchiverModule module) {
    switch (module) {
    case ArchiverModule::SevenZip:
        return "SevenZip";
    case ArchiverModule::Unlha:
        return "Unlha";
    case ArchiverModule::Cab:
        return "Cab";
    }
    return {};
}

std::string CallEntry(ArchiverModule module, const std::string& commandLine,
                      std::size_t bufferSize) {
    return CallModule(ModulePath(ModuleFile(module)), EntryName(module), commandLine, bufferSize);
}

std::string ExtractWith(ArchiverModule module, const std::string& archive,
                        const std::string& destination) {
    // "out" becomes "out/", while "out/" and an empty destination stay as they are.
    std::string folder =
        destination.empty() || destination.back() == '/' ? destination : destination + "/";
    std::string output;
    MakeAdapter(module)->Extract(archive, folder, output);
    // The adapter frames the report with a line naming the entry and module.
    const std::size_t frameEnd = output.find("\r\n");
    // Skips the frame and its two-byte line end: "frame\r\nreport" gives "report". Output without
    // a line end is returned whole.
    return frameEnd == std::string::npos ? output : output.substr(frameEnd + 2);
}

// For example, a"b becomes "a""b" with the outer quotes included.
std::string Quote(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

bool SaysError(const std::string& report) {
    std::string lower = report;
    // tolower is defined only for unsigned char values and EOF, so bytes above 0x7F must not reach
    // it as negative chars.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("error") != std::string::npos;
}

// A root that cannot be opened gives an empty tree, and an error on the way ends the walk with
// what was gathered so far.
Tree HashTree(const std::string& root) {
    Tree tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        std::string relative = it->path().lexically_relative(root).string();
        // Links are tested first because is_directory and is_regular_file follow them and would
        // describe the target instead.
        if (it->is_symlink()) {
            tree[relative] = "link -> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            tree[relative] = "dir";
        } else if (it->is_regular_file()) {
            std::ifstream file(it->path(), std::ios::binary);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            std::vector<char> block(1 << 16);
            // The last, partial read fails but still delivers bytes, hence the gcount test: 70000
            // bytes come as 65536 and then 4464.
            while (file.read(block.data(), block.size()) || file.gcount() > 0) {
                hash.addData(QByteArrayView(block.data(), file.gcount()));
            }
            tree[relative] = hash.result().toHex().toStdString();
        } else {
            tree[relative] = "other";
        }
    }
    return tree;
}

// Links are collected before any is replaced, since changing a folder while iterating over it
// leaves open what the iterator will see.
void LinksToTargetFiles(const std::string& root) {
    std::vector<fs::path> links;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (it->is_symlink()) {
            links.push_back(it->path());
        }
    }
    for (const fs::path& link : links) {
        struct stat status {};
        // lstat reads the link's own times, and must do so before the link is removed.
        ASSERT_EQ(lstat(link.c_str(), &status), 0) << link;
        const std::string target = fs::read_symlink(link).string();
        // Without this removal, the write below would go through the link to its target.
        fs::remove(link);
        WriteTextFile(link.string(), target);
        // Set last, because writing the file gives it a new modification time.
        const timespec times[2] = {status.st_atim, status.st_mtim};
        utimensat(AT_FDCWD, link.c_str(), times, 0);
    }
}

std::map<std::string, std::time_t> FileTimes(const std::string& root) {
    std::map<std::string, std::time_t> times;
    for (const auto& [path, what] : HashTree(root)) {
        struct stat status {};
        // stat follows links, so a link is listed with its target's time, and one whose target is
        // missing is left out.
        if (what != "dir" && stat((root + "/" + path).c_str(), &status) == 0) {
            times[path] = status.st_mtime;
        }
    }
    return times;
}

std::string Sha256(const std::string& content) {
    return QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::string FixturePath(const std::string& kind, const std::string& name) {
    return std::string(AUTOUNPACK_TEST_DATA) + "/" + kind + "/" + name;
}

int BsdtarExtract(const std::string& archive, const std::string& destination,
                  const std::string& options) {
    // bsdtar does not create the folder given to -C. The options go to the shell unquoted, so one
    // string can hold several, and a caller must quote special characters itself.
    fs::create_directories(destination);
    return Shell("LC_ALL=C.UTF-8 bsdtar -xf " + ShellQuote(archive) + " -C " +
                 ShellQuote(destination) + " " + options + " 2>/dev/null");
}
