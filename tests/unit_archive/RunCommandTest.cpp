/*
 * Runs an archiver adapter against a scripted fake module and checks three things: the verdict,
 * the text left in the caller's output string and the release of the module. A table of reports
 * shows how the text alone decides success and how it is tidied; single tests cover the call's
 * buffer, repeated commands, exceptions and modules that fail to load. Each test creates the
 * script before the adapter, so the adapter is destroyed while the script still exists. Expected
 * output is built as FrameLine(adapter) plus a body.
 */
#include "FakeArchiverScript.h"
#include "unit_archive/ArchieverDllVariants.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct ReportCase {
    const char* name;
    std::string report;     // what the module writes
    int entryResult;        // what the entry returns; never part of the verdict
    bool expected;          // the verdict
    std::string framedBody; // Output after the frame line
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportJudging : public testing::TestWithParam<ReportCase> {};

TEST_P(ReportJudging, JudgesAndFramesTheReport) {
    const ReportCase& c = GetParam();
    FakeArchiverScript fake;
    fake.SetReport(c.report);
    fake.SetResult(c.entryResult);
    OnFake<TArchieverDll7zip32> adapter;
    // Starts non-empty to prove that a report replaces the old text instead of being appended to
    // it.
    std::string output = "earlier text";

    EXPECT_EQ(adapter.Extract("/in/a.zip", "/tmp/s/", output), c.expected);
    EXPECT_EQ(output, FrameLine(adapter) + c.framedBody);
    // Searches frame and body together, so a blank line at the seam between them would fail too.
    EXPECT_EQ(output.find("\r\n\r\n"), std::string::npos);
    EXPECT_EQ(adapter.DllHandle(), nullptr);
}

// The verdict is false as soon as "error" occurs in ASCII letters of either case, even inside a
// word or file name. Only runs of "\r\n" shrink: "a\r\n\r\n\r\nb" becomes "a\r\nb". The NUL row
// passes its length of 10 because a plain literal would stop after "done" and lose the "error"
// that must be ignored.
const ReportCase kReports[] = {
    {"Empty", "", 0, true, ""},
    {"Plain", "1 file(s) extracted", 0, true, "1 file(s) extracted"},
    {"NonZeroResultWithoutError", "stopped early", 3, true, "stopped early"},
    {"ErrorCapitalised", "Error: CRC mismatch", 0, false, "Error: CRC mismatch"},
    {"ErrorUpperCase", "DATA ERROR", 0, false, "DATA ERROR"},
    {"ErrorMixedCase", "eRrOr", 0, false, "eRrOr"},
    {"ErrorInsideWord", "terrors ahead", 0, false, "terrors ahead"},
    {"ErrorInFileName", "wrote myerror.txt", 0, false, "wrote myerror.txt"},
    {"ErrorWithZeroResult", "error", 0, false, "error"},
    {"LettersApart", "err or", 0, true, "err or"},
    {"FullWidthLettersAreNotLowered",
     "\xef\xbc\xa5\xef\xbc\xb2\xef\xbc\xb2\xef\xbc\xaf\xef\xbc\xb2", 0, true,
     "\xef\xbc\xa5\xef\xbc\xb2\xef\xbc\xb2\xef\xbc\xaf\xef\xbc\xb2"},
    {"TextEndsAtFirstNul", std::string("done\0error", 10), 0, true, "done"},
    {"LeadingLineEnds", "\r\n\r\nok", 0, true, "ok"},
    {"BlankLinesInside", "a\r\n\r\n\r\nb\r\n\r\nc", 0, true, "a\r\nb\r\nc"},
    {"TrailingLineEnds", "ok\r\n\r\n\r\n\r\n", 0, true, "ok\r\n"},
    {"LoneCarriageReturnsAndLineFeedsStay", "a\r\rb\n\nc\n\r\nd\r", 0, true,
     "a\r\rb\n\nc\n\r\nd\r"},
};

// The names become part of the test names, so each has to be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(Reports, ReportJudging, testing::ValuesIn(kReports),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunCommand, CallsTheEntryWithZeroedBufferAndTakesAFullReportWhole) {
    FakeArchiverScript fake;
    const std::string full(1023, 'x');
    // The tail contains "error", so if anything past the 1023 bytes were read, the verdict would
    // turn false as well as the text longer.
    fake.SetReport(full + "error beyond the size");
    OnFake<TArchieverDll7zip32> adapter;
    std::string output;

    EXPECT_TRUE(adapter.RunCommand("x \"a b\"", output));
    EXPECT_EQ(output, FrameLine(adapter) + full);
    EXPECT_EQ(fake.Calls(), std::vector<std::string>{"owner=0 size=1023 zeroed=1"});
    EXPECT_EQ(fake.Commands(), std::vector<std::string>{"x \"a b\""});
}

TEST(RunCommand, ReleasesTheModuleAfterEveryCommandAndLoadsItAfresh) {
    FakeArchiverScript fake;
    // Only the second command fails, which shows that the module is unloaded after a failure just
    // as after a success.
    fake.SetReportOfCall(2, "Error");
    OnFake<TArchieverDll7zip32> adapter;
    std::string output;

    EXPECT_TRUE(adapter.RunCommand("first", output));
    EXPECT_EQ(adapter.DllHandle(), nullptr);
    EXPECT_FALSE(IsModuleMapped(kFakeModule));
    EXPECT_FALSE(adapter.RunCommand("second", output));
    EXPECT_EQ(adapter.DllHandle(), nullptr);
    EXPECT_FALSE(IsModuleMapped(kFakeModule));
    EXPECT_EQ(fake.Events(), "load\nunload\nload\nunload\n");
}

TEST(RunCommand, DestructionReleasesAModuleLeftLoaded) {
    FakeArchiverScript fake;
    {
        OnFake<TArchieverDll7zip32> adapter;
        std::string output = "untouched";
        // Loads without running a command, so nothing but the destructor is left to unload the
        // module. A successful load must leave the output alone.
        ASSERT_TRUE(adapter.LoadDll(output));
        EXPECT_NE(adapter.DllHandle(), nullptr);
        EXPECT_NE(adapter.FuncAddr(), nullptr);
        EXPECT_EQ(output, "untouched");
    }
    // Read after the inner scope has closed, when the adapter is already gone.
    EXPECT_EQ(fake.Events(), "load\nunload\n");
}

TEST(RunCommand, ExceptionFromTheEntryBecomesAFailedReport) {
    FakeArchiverScript fake;
    fake.ThrowRuntimeError("archive is damaged");
    OnFake<TArchieverDll7zip32> adapter;
    std::string output = "before\r\n\r\nthe call";

    EXPECT_FALSE(adapter.RunCommand("x", output));
    // Here the earlier output survives: the exception's text comes first, then ", " and the old
    // text with its blank line collapsed.
    EXPECT_EQ(output, FrameLine(adapter) + "archive is damaged, before\r\nthe call");
    EXPECT_EQ(adapter.DllHandle(), nullptr);
    EXPECT_EQ(fake.Events(), "load\nunload\n");
}

TEST(RunCommand, OtherExceptionsPassAfterTheModuleIsReleased) {
    FakeArchiverScript fake;
    fake.ThrowOther();
    OnFake<TArchieverDll7zip32> adapter;
    std::string output = "before";

    // The entry throws an int, which has to reach the caller with the output unchanged and the
    // module already unloaded.
    EXPECT_THROW(adapter.RunCommand("x", output), int);
    EXPECT_EQ(output, "before");
    EXPECT_EQ(adapter.DllHandle(), nullptr);
    EXPECT_EQ(fake.Events(), "load\nunload\n");
}

// Needs a non-empty text. The cast keeps bytes from 0x80 up, as in UTF-8, above the space; as
// negative chars they would be refused.
bool EndsCleanly(const std::string& text) {
    const auto last = static_cast<unsigned char>(text.back());
    return last > ' ' && last != '.' && last != 0x7f;
}

TEST(RunCommand, MissingModuleGivesTheLoadersReason) {
    FakeArchiverScript fake;
    OnFake<TArchieverDll7zip32> adapter("no-such-archiver.so");
    std::string output = "earlier text";

    EXPECT_FALSE(adapter.Extract("/in/a.zip", "/tmp/s/", output));
    const std::string frame = FrameLine(adapter);
    // Has to stop the test on failure, since substr below throws if the output is shorter than the
    // frame.
    ASSERT_TRUE(output.starts_with(frame)) << output;
    const std::string reason = output.substr(frame.size());
    EXPECT_NE(reason.find("no-such-archiver.so"), std::string::npos) << reason;
    EXPECT_TRUE(EndsCleanly(reason)) << reason;
    EXPECT_EQ(reason.find("earlier text"), std::string::npos);
    EXPECT_EQ(adapter.DllHandle(), nullptr);
}

TEST(RunCommand, ModuleWithoutTheEntryIsReleasedWithTheLookUpsReason) {
    FakeArchiverScript fake;
    // The look-up's text ends in the entry name, so its tail shows the trimming.
    OnFake<TArchieverDllCab32> adapter(kFakeModuleWithoutEntry, "Cab. \t.\r\n");
    std::string output;

    EXPECT_FALSE(adapter.Extract("/in/a.cab", "/tmp/s/", output));
    const std::string frame = FrameLine(adapter);
    ASSERT_TRUE(output.starts_with(frame)) << output;
    const std::string reason = output.substr(frame.size());
    EXPECT_TRUE(reason.ends_with("Cab")) << reason;
    // More than the three letters of "Cab" means that the look-up's own words come before the
    // name.
    EXPECT_GT(reason.size(), 3u) << reason;
    EXPECT_EQ(adapter.DllHandle(), nullptr);
    EXPECT_FALSE(IsModuleMapped(kFakeModuleWithoutEntry));
    // The load itself succeeded and only the look-up failed, so the unload must still follow.
    EXPECT_EQ(fake.Events(), "load\nunload\n");
}

} // namespace
