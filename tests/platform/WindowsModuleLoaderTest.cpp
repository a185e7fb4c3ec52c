// Modules come from the program's own folder, or a full path, and never from
// where else Windows looks for a DLL (the current folder, PATH).

#include "platform/ModuleLoader.h"
#include "platform/SystemPaths.h"

#include <windows.h>
// The layer's function shares the name.
#undef FreeModule

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const kModule = "au-test-module.dll";

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path ExecutableFolder() {
    return fs::u8path(platform::RealExecutablePath()).parent_path();
}

TEST(WindowsModuleLoader, LoadsFromTheProgramsFolderOrAFullPathOnly) {
    const fs::path temp =
        fs::temp_directory_path() / ("au-modules-" + std::to_string(::GetCurrentProcessId()));
    fs::create_directories(temp);
    fs::copy_file(ExecutableFolder() / kModule, temp / "copy.dll",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(ExecutableFolder() / kModule, temp / "planted.dll",
                  fs::copy_options::overwrite_existing);
    // Tests point the program elsewhere; modules still come from beside the binary.
    platform::OverrideExecutablePathForTesting(Utf8(temp / "autounpack.exe"));
    for (const std::string& name : {std::string(kModule), Utf8(temp / "copy.dll")}) {
        SCOPED_TRACE(name);
        platform::ModuleHandle module = platform::LoadModule(name);
        ASSERT_NE(module, nullptr) << platform::ModuleErrorText();
        auto answer = reinterpret_cast<int (*)()>(platform::ModuleEntry(module, "AuTestAnswer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
        EXPECT_EQ(platform::ModuleEntry(module, "NoSuchEntry"), nullptr);
        EXPECT_NE(platform::ModuleErrorText().find("NoSuchEntry"), std::string::npos);
        platform::FreeModule(module);
    }
    platform::OverrideExecutablePathForTesting("");

    // A DLL lying in the current folder or on PATH is not taken for a module.
    wchar_t previous[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryW(temp.wstring().c_str()));
    ::SetEnvironmentVariableW(L"PATH", temp.wstring().c_str());
    EXPECT_EQ(platform::LoadModule("planted.dll"), nullptr);
    EXPECT_NE(platform::ModuleErrorText().find("planted.dll"), std::string::npos)
        << platform::ModuleErrorText();
    ::SetCurrentDirectoryW(previous);
    std::error_code ignored;
    fs::remove_all(temp, ignored);
}

} // namespace
