#pragma once

#include "TempDir.h"

#include <gtest/gtest.h>
#include <string>

// Copies of a small system executable, with or without version information.
class VersionInfoTest : public ::testing::Test {
protected:
    // A copy of /bin/true named name, with text as its version information
    // when text is not empty.
    std::string Executable(const std::string& name, const std::string& text) {
        const std::string path = dir / name;
        EXPECT_EQ(Shell("cp /bin/true " + ShellQuote(path)), 0);
        if (!text.empty()) {
            const std::string info = dir / (name + ".versioninfo");
            WriteTextFile(info, text);
            EXPECT_EQ(Shell("objcopy --add-section .versioninfo=" + ShellQuote(info) +
                            " --set-section-flags .versioninfo=noload,readonly " +
                            ShellQuote(path)),
                      0);
        }
        return path;
    }
    std::string ProgramVersionInfo() { return ReadTextFile(AUTOUNPACK_VERSION_INFO); }

    TempDir dir{"info"};
};
