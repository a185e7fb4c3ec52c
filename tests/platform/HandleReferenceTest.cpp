/*
 * Checks the two text forms in which an open handle and a file's identity can be passed on: each
 * must read back to the value it was made from, and near misses must be refused. The handle test
 * also opens the reference as a path, to show that it follows the folder and not its name.
 */
#include "platform/HandleReference.h"
#include "platform/FileIdentity.h"
#include "platform/Folder.h"

#include "TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(HandleReference, ReachesTheOpenFolderWhereverItWentAndReadsBack) {
    TempDir dir;
    std::filesystem::create_directory(dir / "a");
    const auto folder = platform::Folder::Open(dir / "a");
    ASSERT_TRUE(folder);
    const std::string reference = platform::HandleReference(folder->handle());
    std::filesystem::rename(dir / "a", dir / "b");
    // A new folder takes the old name, so a reference that went by name would reach it and the ids
    // would differ.
    std::filesystem::create_directory(dir / "a");

    const auto reached = platform::Folder::Open(reference);
    ASSERT_TRUE(reached);
    EXPECT_EQ(reached->Id(), folder->Id());
    const auto parsed = platform::ParseHandleReference(reference);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->process, static_cast<long>(getpid()));
    EXPECT_EQ(parsed->handle, folder->handle().get());
}

TEST(HandleReference, TextsOfAnotherFormAreNone) {
    // The process must be given as a number, and 03 is refused although it means 3.
    for (const char* text :
         {"", "/proc/self/fd/3", "/proc/12/fd/", "/proc/12/fd/03", "/proc/-1/fd/3", "/proc/0/fd/3",
          "/proc/12/fd/3/x", "/proc/12/fd/+3", "/tmp/proc/12/fd/3", "proc/12/fd/3"}) {
        EXPECT_FALSE(platform::ParseHandleReference(text)) << text;
    }
}

TEST(FileIdText, HoldsAll128BitsAndReadsOnlyItsOwnForm) {
    // Two 64-bit halves make 32 hexadecimal digits, filled up with zeros: 1234567 is written as 26
    // zeros and 12d687.
    for (const platform::FileId id :
         {platform::FileId{0, 0}, platform::FileId{0, 1234567}, platform::FileId{~0ULL, ~0ULL},
          platform::FileId{0x0123456789abcdefULL, 0xfedcba9876543210ULL}}) {
        const std::string text = platform::FileIdText(id);
        EXPECT_EQ(text.size(), 32u);
        EXPECT_EQ(platform::ParseFileIdText(text), id) << text;
    }
    // Capitals, signs, a 0x and spaces are refused, though common number parsers accept some of
    // them.
    for (const char* text :
         {"", "1234567", "0000000000000000000000000012d687 ", "0000000000000000000000000012D687",
          "000000000000000000000000012d687", "+000000000000000000000000012d687",
          "0x00000000000000000000000012d687", "000000000000000g0000000000000000"}) {
        EXPECT_FALSE(platform::ParseFileIdText(text)) << text;
    }
}

} // namespace
