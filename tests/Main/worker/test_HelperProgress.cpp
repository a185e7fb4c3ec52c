// The unpack helper tells the program how far it has come through the shared
// record: what the archive declares, and the bytes written so far, rising
// while it unpacks; and the status bar's words for it.
#include "Main/Extraction.h"
#include "Main/HelperProgress.h"
#include "Main/StatusText.h"
#include "platform/SystemPaths.h"
#include "unit_archive/ArchieverDllVariants.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(HelperProgress, TheHelperTellsWhatItDeclaresAndWritesAsItGoes) {
    ShareUnpackProgress();
    // Without a shared record the read gives nothing. The reads further down dereference their
    // result directly and rely on this check.
    ASSERT_TRUE(ReadUnpackProgress().has_value()) << "no record could be shared";
    TempDir home("home");
    TempDir watched("watched");
    platform::OverrideExecutablePathForTesting(home / "autounpack");
    // Three files of 64 MiB: zip stores what random data does not shrink.
    constexpr std::uint64_t kPiece = 64ull << 20;
    // Stored without compression, the archive carries 192 MiB of data, enough work for the polling
    // loop below to catch the extraction on its way.
    ASSERT_EQ(Shell("cd " + ShellQuote(home.path()) + " && for i in 1 2 3; do head -c " +
                    std::to_string(kPiece) + " /dev/urandom > part$i; done && zip -q -0 " +
                    ShellQuote(watched / "big.zip") +
                    " part1 part2 part3 && rm part? && touch -d "
                    "'-1 minute' " +
                    ShellQuote(watched / "big.zip")),
              0);
    // Starts the count at zero, so that figures left from before cannot pass for progress of this
    // extraction.
    ClearUnpackProgress();
    EXPECT_EQ(ReadUnpackProgress()->written, 0u);

    TArchieverDll7zip32 zip;
    std::string output;
    std::atomic<bool> ended = false;
    // The extraction runs on a second thread so that this one can sample the record meanwhile; the
    // atomic flag ends the sampling.
    std::thread unpacking([&] {
        ExtractArchive(watched / "big.zip", false, {&zip, nullptr, nullptr}, output);
        ended = true;
    });
    std::vector<UnpackFigures> seen;
    while (!ended) {
        seen.push_back(*ReadUnpackProgress());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    unpacking.join();
    platform::OverrideExecutablePathForTesting("");
    ASSERT_NE(output.find("3 files"), std::string::npos) << output;

    const UnpackFigures last = *ReadUnpackProgress();
    EXPECT_EQ(last.declared, 3 * kPiece);
    // What a thread has not told yet is less than its stride.
    EXPECT_LE(last.written, 3 * kPiece);
    // The allowance is 8 times 256 KiB, or 2 MiB: the last figure may lag behind the 192 MiB by
    // that much and no more.
    EXPECT_GE(last.written, 3 * kPiece - 8 * (256u << 10));
    bool between = false;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(seen[i].written, seen[i - 1].written) << "progress never goes back";
        }
        // Asks for a sample above zero and below 128 MiB, which a record filled in just at the end
        // could not give.
        between |= seen[i].written > 0 && seen[i].written < 2 * kPiece;
    }
    EXPECT_TRUE(between) << "no figure seen on the way, of " << seen.size();
}

TEST(HelperProgress, TheStatusBarSaysNameAndShareInUnitsPeopleRead) {
    struct Case {
        std::optional<UnpackFigures> figures;
        const char* says;
    };
    // Written bytes come first, declared ones second. 120.5 of 700 MiB is 17.2 percent, shown as
    // 17; 900 of 700 would be 128 and is held at 100. With nothing written yet the name stands
    // alone.
    const Case cases[] = {
        {std::nullopt, "Unpacking big.zip"},
        {UnpackFigures{0, 700u << 20}, "Unpacking big.zip"},
        {UnpackFigures{120u << 20, 0}, "Unpacking big.zip: 120 MiB written"},
        {UnpackFigures{(120u << 20) + (1u << 19), 700u << 20},
         "Unpacking big.zip: 120.5 MiB of 700 MiB (17 %)"},
        {UnpackFigures{900u << 20, 700u << 20}, "Unpacking big.zip: 900 MiB of 700 MiB (100 %)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnpackingText("/home/u/Downloads/big.zip", c.figures), c.says);
    }
    // A line break in a file name is shown as a backslash and an n, which keeps the text on one
    // line.
    EXPECT_EQ(UnpackingText("/in/line\nbreak.zip", std::nullopt), "Unpacking line\\nbreak.zip");
    EXPECT_EQ(FailedText("the data does not match its checksum"),
              "Failed: the data does not match its checksum");
}

} // namespace
