/*
 * Loads a small shared library through the module loader, by bare name and by full path, calls a
 * function in it, and checks the error text when an entry or a whole module is missing. The
 * program's own path is state shared by the process, so the first test overrides it before loading
 * and takes the override back at its end.
 */
#include "platform/ModuleLoader.h"
#include "platform/SystemPaths.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

// Built beside this test program; the system's search path does not know it.
const char* const kModule = "au-test-module.so";

std::string ExecutableFolder() {
    std::string path = platform::ExecutablePath();
    return path.substr(0, path.rfind('/'));
}

TEST(ModuleLoaderTest, LoadsByBareNameOrPathAndFindsEntries) {
    TempDir dir("module");
    ASSERT_EQ(Shell("cp " + ShellQuote(ExecutableFolder() + "/" + kModule) + " " +
                    ShellQuote(dir / "copy.so")),
              0);
    // Tests point the program elsewhere; modules still come from beside the binary.
    platform::OverrideExecutablePathForTesting(dir / "autounpack");
    // The temporary folder holds the module only as copy.so, so a loader that followed the
    // overridden path would not find the bare name there.
    for (const std::string& name : {std::string(kModule), dir / "copy.so"}) {
        SCOPED_TRACE(name);
        platform::ModuleHandle module = platform::LoadModule(name);
        ASSERT_NE(module, nullptr) << platform::ModuleErrorText();
        auto answer = reinterpret_cast<int (*)()>(platform::ModuleEntry(module, "AuTestAnswer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);

        EXPECT_EQ(platform::ModuleEntry(module, "NoSuchEntry"), nullptr);
        EXPECT_NE(platform::ModuleErrorText().find("NoSuchEntry"), std::string::npos)
            << platform::ModuleErrorText();
        platform::FreeModule(module);
    }
    // An empty string removes the override, so later tests in this process see the real path
    // again.
    platform::OverrideExecutablePathForTesting("");
}

TEST(ModuleLoaderTest, MissingModuleFailsWithItsName) {
    for (const std::string name : {"no-such-module.so", "/nowhere/no-such-module.so"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::LoadModule(name), nullptr);
        EXPECT_NE(platform::ModuleErrorText().find(name), std::string::npos)
            << platform::ModuleErrorText();
    }
}

} // namespace
