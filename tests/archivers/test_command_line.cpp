// Reading the command lines the adapters build (taken from the adapters):
// quoting, glued options, and what each module accepts or refuses.

#include "AdapterLines.h"
#include "CommandLine.h"
#include "ModuleCall.h"
#include "ModuleCommand.h"
#include "TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Checks command lines at three stages: how SplitCommandLine cuts a line into arguments, what
// action and paths ParseModuleCommand makes of them, and what report comes back when CallEntry
// hands a line to a module. The first two stages run from tables of cases, and ExpectParsed
// compares each parsed command by the fields its action uses. Lines built by AdapterExtractLine
// and AdapterPackLines stand beside handwritten ones, so both sides of the format are held
// together. The last test covers refusals only and also checks that no archive was left on disk.
struct SplitCase {
    const char* line;
    std::vector<std::string> texts;
    // Set for rows whose last quote has no partner; the text gathered up to the end of the line is
    // still expected as an argument.
    bool unclosed = false;
};

TEST(CommandLine, SplitsAsTheAdapterQuotes) {
    // Inside quotes a doubled quote stands for one literal quote, and a backslash is an ordinary
    // character, so the folder ending in a backslash still closes at its last quote. In the row
    // -o"/d/ "x.zip" the second quote closes after the space, x.zip is glued on, and the third
    // quote opens with nothing behind it: one argument, -o/d/ x.zip, and unclosed.
    const SplitCase cases[] = {
        {R"(x -hide "/in/p.zip" -o"/tmp/s/")", {"x", "-hide", "/in/p.zip", "-o/tmp/s/"}},
        {R"("a ""b"" c")", {"a \"b\" c"}},
        {R"(-o"C:\Temp\scratch\")", {"-oC:\\Temp\\scratch\\"}},
        {"  a \t b  ", {"a", "b"}},
        {R"("x; y" ü;z "日本 語")", {"x; y", "ü;z", "日本 語"}},
        {R"("" "")", {"", ""}},
        {R"(a""b)", {"ab"}},
        {R"("""q""")", {"\"q\""}},
        {R"("open to the end)", {"open to the end"}, true},
        {R"(-o"/d/ "x.zip")", {"-o/d/ x.zip"}, true},
        {"", {}},
    };
    for (const SplitCase& c : cases) {
        SplitCommand split = SplitCommandLine(c.line);
        std::vector<std::string> texts;
        for (const CommandArgument& argument : split.arguments) {
            texts.push_back(argument.text);
        }
        EXPECT_EQ(texts, c.texts) << c.line;
        EXPECT_EQ(split.unclosedQuote, c.unclosed) << c.line;
    }
}

TEST(CommandLine, QuotedArgumentIsNeverAnOption) {
    auto arguments = SplitCommandLine(R"(-hide "-odd" -o"-x")").arguments;
    // Stops the test here on a wrong count, since the lines below index the vector without a
    // check.
    ASSERT_EQ(arguments.size(), 3u);
    EXPECT_FALSE(arguments[0].quoted);
    EXPECT_TRUE(arguments[1].quoted);
    EXPECT_FALSE(arguments[2].quoted); // glued: the option letters come first
}

using Action = ModuleCommand::Action;
const auto SevenZip = ArchiverModule::SevenZip;
const auto Unlha = ArchiverModule::Unlha;
const auto Cab = ArchiverModule::Cab;

// Rows are filled by position, so the order of the members matters: a Refuse row writes out empty
// archive, destination and files just to reach refusal.
struct ParseCase {
    ArchiverModule module;
    std::string line;
    Action action;
    std::string archive = {};            // Extract, Pack
    std::string destination = {};        // Extract; the base folder for Pack
    // Left out of an Extract row, it still demands that furtherParts is empty.
    std::vector<std::string> files = {}; // Pack; a cabinet set's further parts for Extract
    std::string refusal = {};            // part of the report for Refuse
};

void ExpectParsed(const ParseCase& c) {
    // Both callers loop over a table, so a failure needs the line to show which row it belongs to.
    SCOPED_TRACE(c.line);
    ModuleCommand command = ParseModuleCommand(c.module, c.line);
    // A failed ASSERT leaves only this function, so the caller goes on with its next row. Printing
    // the refusal shows why a line that should parse did not.
    ASSERT_EQ(command.action, c.action) << command.refusal;
    switch (c.action) {
    case Action::Extract:
        EXPECT_EQ(command.archive, c.archive);
        EXPECT_EQ(command.destination, c.destination);
        EXPECT_EQ(command.furtherParts, c.files);
        break;
    case Action::Pack:
        EXPECT_EQ(command.archive, c.archive);
        EXPECT_EQ(command.base, c.destination);
        EXPECT_EQ(command.files, c.files);
        break;
    case Action::Refuse:
        EXPECT_TRUE(command.refusal.starts_with("Error: ")) << command.refusal;
        // Matches a fragment, so the wording around it may change. An empty fragment would match
        // every text, which is why each Refuse row has to name one.
        EXPECT_NE(command.refusal.find(c.refusal), std::string::npos) << command.refusal;
        break;
    }
}

// The lines come from the program's adapters, so a template that changes
// on either side shows here.
TEST(ModuleCommand, ReadsWhatTheAdaptersBuild) {
    // Holds a space, quotes, a semicolon, a non-ASCII letter and something that looks like a
    // switch; it must come back unchanged after being built into a line and parsed again.
    const std::string odd = "/in/a \"q\"; ü -x.zip";
    const std::string oddFolder = "/tmp/s t;\"/";
    const std::vector<std::string> files{"/work/a.txt", "/work/sub/b c.txt"};
    // The same files with the base folder /work/ taken off, which is how a Pack command is
    // expected to list them.
    const std::vector<std::string> relative{"a.txt", "sub/b c.txt"};
    // With the last argument true two lines come back, and they are refused for different reasons:
    // the first for writing LZH, the second for the platform.
    std::vector<std::string> selfExtract = AdapterPackLines(Unlha, files, "/o/x.lzh", true);
    ASSERT_EQ(selfExtract.size(), 2u);
    const ParseCase cases[] = {
        {SevenZip, AdapterExtractLine(SevenZip, odd, oddFolder), Action::Extract, odd, oddFolder},
        {Unlha, AdapterExtractLine(Unlha, odd, oddFolder), Action::Extract, odd, oddFolder},
        {Cab, AdapterExtractLine(Cab, odd, oddFolder), Action::Extract, odd, oddFolder},
        {SevenZip, AdapterPackLines(SevenZip, files, "/o/x.zip").at(0), Action::Pack, "/o/x.zip",
         "/work/", relative},
        {Unlha,
         AdapterPackLines(Unlha, files, "/o/x.lzh").at(0),
         Action::Refuse,
         "",
         "",
         {},
         "cannot write LZH"},
        {Unlha, selfExtract[0], Action::Refuse, "", "", {}, "cannot write LZH"},
        {Unlha, selfExtract[1], Action::Refuse, "", "", {}, "not available on this platform"},
        {Cab,
         AdapterPackLines(Cab, files, "/o/x.cab").at(0),
         Action::Refuse,
         "",
         "",
         {},
         "cannot write CAB"},
    };
    for (const ParseCase& c : cases) {
        ExpectParsed(c);
    }
}

TEST(ModuleCommand, RefusesWhatItDoesNotDo) {
    // Two rows are accepted, the first and the cabinet set; they mark the edge of what is refused.
    // -hide passes with x but not with a, -o"" counts as no destination, and a quoted "x" is not
    // taken as the command.
    const ParseCase cases[] = {
        // Switches and command words in any case.
        {SevenZip, R"(X -HIDE "-odd.zip" -O"/d/")", Action::Extract, "-odd.zip", "/d/"},
        // Switches no adapter sends.
        {Unlha,
         R"(e -x0 "/in/p.lzh" "/d/")",
         Action::Refuse,
         "",
         "",
         {},
         "option not understood: \"-x0\""},
        {SevenZip,
         R"(x -p1234 "/in/p.zip" -o"/d/")",
         Action::Refuse,
         "",
         "",
         {},
         "option not understood: \"-p1234\""},
        {SevenZip,
         R"(x -hide -zzz "/in/p.zip" -o"/d/")",
         Action::Refuse,
         "",
         "",
         {},
         "option not understood: \"-zzz\""},
        {SevenZip, R"(x -y "/in/p.zip" -o"/d/")", Action::Refuse, "", "", {}, "\"-y\""},
        {SevenZip, R"(a -hide "/o/x.zip" "/w/" "a.txt")", Action::Refuse, "", "", {}, "\"-hide\""},
        {Cab, R"(-x -r "/in/p.cab" "/d/")", Action::Refuse, "", "", {}, "\"-r\""},
        {Unlha,
         R"(e -a1 -r2 -x1 -jp1 -c0 -m1 -gw "/in/p.lzh" "/d/")",
         Action::Refuse,
         "",
         "",
         {},
         "\"-gw\""},
        // A quote left open swallows the rest of the line.
        {SevenZip,
         R"(x -hide "/in/p.zip" -o"/d/)",
         Action::Refuse,
         "",
         "",
         {},
         "double quote is not closed"},
        {Cab, R"(-x "/in/p.cab "/d/")", Action::Refuse, "", "", {}, "not closed"},
        // Missing and surplus arguments, unknown commands.
        {SevenZip, R"(x -hide "/in/p.zip")", Action::Refuse, "", "", {}, "no destination"},
        {SevenZip, R"(x -hide "/in/p.zip" -o"")", Action::Refuse, "", "", {}, "no destination"},
        {SevenZip, R"(x -o"/d/")", Action::Refuse, "", "", {}, "no archive"},
        {SevenZip,
         R"(x "/in/p.zip" -o"/d/" "*.txt")",
         Action::Refuse,
         "",
         "",
         {},
         "not understood: \"*.txt\""},
        {SevenZip,
         R"(a -r "/out/x.zip" "/work/")",
         Action::Refuse,
         "",
         "",
         {},
         "at least one file"},
        {SevenZip, R"(l "/in/p.zip")", Action::Refuse, "", "", {}, "not understood: \"l\""},
        {SevenZip,
         R"("x" "/in/p.zip" -o"/d/")",
         Action::Refuse,
         "",
         "",
         {},
         "not understood: \"x\""},
        {SevenZip, "   ", Action::Refuse, "", "", {}, "empty"},
        {Unlha, R"(e "/in/p.lzh")", Action::Refuse, "", "", {}, "no destination"},
        // A cabinet set: its further parts in order, the folder last.
        {Cab,
         R"(-x "/in/p.cab" "/in/p2.cab" "/in/p3.cab" "/tmp/s/")",
         Action::Extract,
         "/in/p.cab",
         "/tmp/s/",
         {"/in/p2.cab", "/in/p3.cab"}},
        {Unlha,
         R"(e "/in/p.lzh" "/tmp/s/" "more")",
         Action::Refuse,
         "",
         "",
         {},
         "not understood: \"more\""},
        {Cab, R"(x "/in/p.cab" "/tmp/s/")", Action::Refuse, "", "", {}, "not understood: \"x\""},
    };
    for (const ParseCase& c : cases) {
        ExpectParsed(c);
    }
}

// Through the real modules: what cannot be done here is an Error report.
TEST(ModuleEntry, RefusesWhatItCannotDo) {
    TempDir dir("refuse");
    // The file to pack really exists, so a refusal cannot be put down to missing input.
    WriteTextFile(dir / "a.txt", "a");
    struct Case {
        ArchiverModule module;
        std::string line;
        const char* says;
    };
    // The test creates nothing under /in, yet the expected texts speak of the command line, so
    // these rows must be refused for their wording and not for an absent archive.
    const Case cases[] = {
        {Unlha, AdapterPackLines(Unlha, {dir / "a.txt"}, dir / "x.lzh").at(0),
         "cannot write LZH archives"},
        {Unlha, AdapterPackLines(Unlha, {dir / "a.txt"}, dir / "x.lzh", true).at(1),
         "self-extracting archive is not available on this platform"},
        {Cab, AdapterPackLines(Cab, {dir / "a.txt"}, dir / "x.cab").at(0),
         "cannot write CAB archives"},
        {SevenZip, R"(t "/in/p.zip")", "not understood: \"t\""},
        {Unlha, R"(l "/in/p.lzh")", "not understood: \"l\""},
        {Cab, R"(-l "/in/p.cab")", "not understood: \"-l\""},
        {SevenZip, R"(x -hide -p1234 "/in/p.zip" -o"/d/")", "option not understood: \"-p1234\""},
        {Cab, R"(-x "/in/p.cab)", "not closed"},
    };
    for (const Case& c : cases) {
        std::string report = CallEntry(c.module, c.line);
        EXPECT_TRUE(report.starts_with("Error: ")) << report;
        EXPECT_NE(report.find(c.says), std::string::npos) << report;
    }
    // Checked after the loop because two rows name x.lzh: a refused pack must not leave even an
    // empty archive behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.lzh"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.cab"));
}

} // namespace
