/*
 * Checks version strings at two levels: read out of a file by its path, and looked up in the
 * version text itself. The file-level tests use the built program or small executables made by the
 * fixture, and expect an empty string from whatever holds no matching version. The lookups in the
 * text are stricter: they tell a missing key, std::nullopt, from a key whose value is empty.
 */
#include "Info/FileVersion.h"
#include "Info/VersionText.h"
#include "VersionInfoFixture.h"

TEST_F(VersionInfoTest, TheProgramCarriesItsVersion) {
    EXPECT_EQ(GetFileVersion(AUTOUNPACK_PROGRAM), "0.5.10.26");
    EXPECT_EQ(GetFileVersion(Executable("copy", ProgramVersionInfo())), "0.5.10.26");
}

TEST_F(VersionInfoTest, FilesWithoutTheJapaneseBlockGiveAnEmptyVersion) {
    WriteTextFile(dir / "text", "FileVersion=1.2.3.4\n");
    // Each row lacks something else: version text at all, the right block, the key within the
    // right block, or the executable itself. The plain text file shows that spelling out the key
    // is not enough.
    const std::string cases[] = {
        "/bin/true",
        Executable("other-block", "[StringFileInfo\\040904B0]\nFileVersion=9.9.9.9\n"),
        Executable("no-key", "[StringFileInfo\\041103A4]\nProductVersion=1.0.0.0\n"),
        dir / "text",
        dir / "missing",
        dir.path(),
    };
    for (const std::string& file : cases) {
        EXPECT_EQ(GetFileVersion(file), "") << file;
    }
}

TEST(VersionTextTest, QueriesNameASectionAndAKey) {
    // Line ends are mixed: the expected "1.2" comes from a CRLF line, so the carriage return must
    // not become part of the value.
    const std::string text = "; comment\r\n[StringFileInfo\\041103A4]\r\nFileVersion=1.2\r\n"
                             "Comments=\r\n[VarFileInfo]\nTranslation=0x0411 0x03A4\n";
    EXPECT_EQ(QueryVersionValue(text, "StringFileInfo\\041103A4\\FileVersion"), "1.2");
    EXPECT_EQ(QueryVersionValue(text, "stringfileinfo\\041103a4\\fileversion"), "1.2");
    EXPECT_EQ(QueryVersionValue(text, "StringFileInfo\\041103A4\\Comments"), "");
    EXPECT_EQ(QueryVersionValue(text, "VarFileInfo\\Translation"), "0x0411 0x03A4");
    // Only the section named in the query is searched, so the FileVersion of the other block is
    // not found from here.
    EXPECT_EQ(QueryVersionValue(text, "VarFileInfo\\FileVersion"), std::nullopt);
    EXPECT_EQ(QueryVersionValue(text, "FileVersion"), std::nullopt);
}

TEST_F(VersionInfoTest, TheVersionInformationHoldsEveryStandardString) {
    const std::string text = ProgramVersionInfo();
    const std::pair<const char*, const char*> strings[] = {
        {"FileDescription", "特定のフォルダ内の zip ファイルを解凍解凍また解凍"},
        {"FileVersion", "0.5.10.26"},
        {"ProductVersion", "1.0.0.0"},
        {"CompanyName", ""},
        {"InternalName", ""},
        {"LegalCopyright", ""},
        {"LegalTrademarks", ""},
        {"OriginalFilename", ""},
        {"ProductName", ""},
        {"Comments", ""},
    };
    for (const auto& [key, value] : strings) {
        // A missing key would give std::nullopt, which is not equal to "", so the rows with an
        // empty value still demand that the key is there.
        EXPECT_EQ(QueryVersionValue(text, std::string("StringFileInfo\\041103A4\\") + key), value)
            << key;
    }
    EXPECT_EQ(QueryVersionValue(text, "VarFileInfo\\Translation"), "0x0411 0x03A4");
    EXPECT_EQ(QueryVersionValue(text, "FixedFileInfo\\FileVersion"), "0.5.10.26");
}
