// The archiver modules as Windows DLLs, under the real system calls: each is
// loaded from its own folder and starts the helper beside it (here a
// stand-in that reports what it was handed), hands the archive over as a
// handle, and returns with an Error when the helper crashes or hangs.
// Plain checks, no test framework: each failure is printed, and the count
// is the exit status.

#include "../../../archivers/ArchiverEntry.h"
#include "../../../archivers/HandleReference.h"
#include "../../../archivers/os/windows/CommandQuoting.h"
#include "../../../archivers/os/windows/WideText.h"

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int failures = 0;

// Checking goes on after a failure, so one run reports all that went wrong, and the total becomes
// the exit status.
void Check(bool ok, const std::string& what, const std::string& detail = {}) {
    if (!ok) {
        ++failures;
        std::printf("FAILED: %s\n%s\n", what.c_str(), detail.c_str());
    }
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A folder with the module and the stand-in under the helper's name.
struct ModuleFolder {
    fs::path folder;
    HMODULE module = nullptr;
    ArchiverEntry entry = nullptr;

    ModuleFolder(const fs::path& builtModule, const char* entryName, const fs::path& standIn,
                 const fs::path& where)
        : folder(where) {
        fs::create_directories(folder);
        fs::copy_file(builtModule, folder / builtModule.filename(),
                      fs::copy_options::overwrite_existing);
        fs::copy_file(standIn, folder / "autounpack-unpack.exe",
                      fs::copy_options::overwrite_existing);
        // These flags need a full path, which the temporary folder gives. Libraries the module
        // depends on are looked for only in its own folder and in the system folder, not in the
        // current one or along PATH.
        module = LoadLibraryExW((folder / builtModule.filename()).wstring().c_str(), nullptr,
                                LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module != nullptr) {
            // The step through void* avoids the compiler's warning about casting between unrelated
            // function types. entry stays null when the module does not load or lacks the export,
            // so it must be tested before Call.
            entry = reinterpret_cast<ArchiverEntry>(
                reinterpret_cast<void*>(GetProcAddress(module, entryName)));
        }
    }
    // The entry points into the module, so it cannot be called once this has run.
    ~ModuleFolder() {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    std::string Call(const std::string& line) const {
        // The buffer starts as zeros, so a call that writes nothing gives an empty string. The
        // result ends at the first zero byte, and the entry's own return value is not looked at:
        // the tests judge by the text.
        std::vector<char> output(8192);
        entry(nullptr, line.c_str(), output.data(), static_cast<uint32_t>(output.size()));
        return output.data();
    }
    void SetFault(const std::string& mode) const {
        // The stream is a temporary that closes at the end of the statement, so the mode is on
        // disk before the next Call. It stays until it is overwritten, which is why the cases
        // without a fault have to run first.
        std::ofstream(folder / "autounpack-unpack.exe.fault") << mode;
    }
};

std::string Quoted(const fs::path& path) {
    return "\"" + Utf8FromWide(path.wstring()) + "\"";
}

// Windows hands a program one string, not a list, so the quoting is right only if the system's own
// splitter gets back the same arguments.
void QuotingRoundTrips() {
    // Each list begins with a plain program name, because the splitter reads the first argument by
    // simpler rules. The hard cases follow: an empty argument vanishes without a pair of quotes,
    // and a folder ending in a backslash that needs quotes must have that backslash doubled, or it
    // would turn the closing quote into a literal one.
    const std::vector<std::vector<std::string>> cases = {
        {"program", "plain"},
        {"program", ""},
        {"program", "with space", "tab\there"},
        {"program", "say \"hi\"", "end\\", "a\\\\b", "dir with space\\", "\\\"x\\"},
        {"program", "\xE6\x97\xA5\xE6\x9C\xAC.lzh", "-o\"C:\\out dir\\\""},
    };
    for (const auto& arguments : cases) {
        const std::wstring line = QuotedCommandLine(arguments);
        int count = 0;
        LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
        std::vector<std::string> back;
        for (int i = 0; i < count; ++i) {
            back.push_back(Utf8FromWide(split[i]));
        }
        // The splitter returns the array and its strings as one block, so a single call frees
        // them, after the strings have been converted.
        LocalFree(split);
        Check(back == arguments, "command line round trip", Utf8FromWide(line));
    }
}

void HandleReferencesParse() {
    const unsigned long long self = GetCurrentProcessId();
    // No such handle is opened, since only its number is written and read back. 0x1A4 is 420, the
    // number used in the near misses below.
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x1A4));
    const std::string reference = FormatHandleReference(handle, self);
    Check(ParseHandleReference(reference, self) == handle, "a reference reads back", reference);
    // Near misses: ordinary paths with and without the long-path prefix, the next process id, a
    // letter after the number, no number at all, and a Linux descriptor path.
    for (const std::string& other :
         {std::string("C:\\archives\\a.zip"), std::string("\\\\?\\C:\\a.zip"),
          std::string("\\\\?\\<handle>\\") + std::to_string(self + 1) + "\\420",
          std::string("\\\\?\\<handle>\\") + std::to_string(self) + "\\420x",
          std::string("\\\\?\\<handle>\\") + std::to_string(self) + "\\",
          std::string("/proc/self/fd/3")}) {
        Check(!ParseHandleReference(other, self), "not a reference: " + other);
    }
}

void ModuleRunsTheHelper(const fs::path& built, const fs::path& standIn, const fs::path& data,
                         const fs::path& scratch) {
    const ModuleFolder cab(built / "cab32.dll", "Cab", standIn, scratch / "modules");
    Check(cab.entry != nullptr, "the module loads and exports its entry");
    // Call goes through the entry without testing it, so nothing below can run without one.
    if (cab.entry == nullptr) {
        return;
    }
    const fs::path archive = data / "cab" / "gcab-stored.cab";
    const fs::path destination = scratch / "out";
    const std::string byPath = cab.Call("-x " + Quoted(archive) + " " + Quoted(destination));
    const std::string size = std::to_string(fs::file_size(archive));
    // The helper's command names the archive as fd:0 and not by its path, while the destination is
    // still passed as a path.
    Check(Contains(byPath, "Handed: extract cab fd:0 " + Utf8FromWide(destination.wstring())),
          "the helper has its command", byPath);
    // The size is that of the whole file, and MSCF is the signature a cabinet starts with, so both
    // together show that the helper can read this archive from its beginning.
    Check(Contains(byPath, size + " bytes, beginning MSCF"), "the archive is handed", byPath);
    // Wine keeps no job limits to read back (nor enforces them): in a job is what shows.
    Check(Contains(byPath, "In a job: yes"), "the helper runs in a job", byPath);

    // The program's own handle, named by reference: that very file goes.
    const HANDLE own =
        CreateFileW(archive.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    // The reference is only text holding the process id and the handle's number, so the handle has
    // to stay open until Call has returned.
    const std::string reference = FormatHandleReference(own, GetCurrentProcessId());
    const std::string byHandle = cab.Call("-x \"" + reference + "\" " + Quoted(destination));
    CloseHandle(own);
    Check(Contains(byHandle, size + " bytes, beginning MSCF"), "a referenced handle is handed",
          byHandle);

    // The data folder itself stands in for an archive. The whole answer is compared, line ending
    // included, so nothing else may be said.
    const std::string folder = cab.Call("-x " + Quoted(data) + " " + Quoted(destination));
    Check(folder == "Error: the archive cannot be opened: it is not a regular file.\r\n",
          "a folder is refused", folder);

    cab.SetFault("crash");
    // From here on the archive and destination are the same as in the first call; only the fault
    // file differs.
    const std::string crash = cab.Call("-x " + Quoted(archive) + " " + Quoted(destination));
    Check(crash == "Error: the decoder was stopped by exception 0xC0000005 (access violation).\r\n",
          "a crash is an Error", crash);

    cab.SetFault("hang");
    // The C runtime's environment, which the module reads.
    _putenv_s("AUTOUNPACK_DECODER_TIME_LIMIT", "2");
    // The steady clock is not moved when the system time is set, so the measured time holds.
    const auto start = std::chrono::steady_clock::now();
    const std::string hang = cab.Call("-x " + Quoted(archive) + " " + Quoted(destination));
    const auto took = std::chrono::steady_clock::now() - start;
    // An empty value removes the variable from the environment on Windows.
    _putenv_s("AUTOUNPACK_DECODER_TIME_LIMIT", "");
    Check(hang == "Error: the decoder exceeded its time limit of 2 s and was stopped.\r\n",
          "a hang is ended at its limit", hang);
    // With a limit of 2 s this leaves 13 s for a slow start and for ending the helper, yet still
    // catches a module that goes on waiting.
    Check(took < std::chrono::seconds(15), "the module returns soon after the limit");
}

} // namespace

// The wide entry point takes the paths as UTF-16, so names outside the system's code page arrive
// unchanged.
int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::printf("usage: test_module_windows <module folder> <stand-in helper> <tests/data>\n");
        return 2;
    }
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const fs::path scratch =
        fs::path(temp) / ("autounpack-module-test-" + std::to_string(GetCurrentProcessId()));
    QuotingRoundTrips();
    HandleReferencesParse();
    // The module is unloaded when this returns. Windows does not delete a DLL that is still
    // loaded, so the scratch folder can be removed only afterwards.
    ModuleRunsTheHelper(argv[1], argv[2], argv[3], scratch);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    std::printf("%d failed\n", failures);
    return failures;
}
