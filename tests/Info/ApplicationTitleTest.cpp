/*
 * Checks ApplicationTitleOf against a table of paths, covering dots in folder names, letters
 * beyond ASCII, and names that leave an empty title.
 */
#include "Info/ApplicationTitle.h"

#include <gtest/gtest.h>

TEST(ApplicationTitleTest, FileNameCutAtItsFirstDotWithOneCapital) {
    const std::pair<const char*, const char*> cases[] = {
        {"/work/build/bin/autounpack", "Autounpack"},
        {"ABC.EXE", "Abc"},
        {"C:/tools/A.B.exe", "A"},
        {"/opt/my.tools/autoUnpack", "Autounpack"},
        {"/opt/ärger.bin", "Ärger"},
        {"/opt/ÄRGER", "Ärger"},
        {"/opt/.hidden", ""},
        {"", ""},
    };
    for (const auto& [fileName, title] : cases) {
        // The path is printed on failure to show which row broke.
        EXPECT_EQ(ApplicationTitleOf(fileName), title) << fileName;
    }
}
