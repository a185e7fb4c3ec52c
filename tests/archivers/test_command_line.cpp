// Reading the command lines the adapter builds: quoting, glued options, and
// what each module accepts or refuses.

#include "CommandLine.h"
#include "ModuleCall.h"
#include "ModuleCommand.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* line;
    std::vector<std::string> texts;
};

TEST(CommandLine, SplitsAsTheAdapterQuotes) {
    const SplitCase cases[] = {
        {R"(x -hide "/in/p.zip" -o"/tmp/s/")", {"x", "-hide", "/in/p.zip", "-o/tmp/s/"}},
        {R"("a ""b"" c")", {"a \"b\" c"}},
        {R"(-o"C:\Temp\scratch\")", {"-oC:\\Temp\\scratch\\"}},
        {"  a \t b  ", {"a", "b"}},
        {R"("x; y" ü;z "日本 語")", {"x; y", "ü;z", "日本 語"}},
        {R"("" "")", {"", ""}},
        {R"(a""b)", {"ab"}},
        {R"("""q""")", {"\"q\""}},
        {R"("open to the end)", {"open to the end"}},
        {"", {}},
    };
    for (const SplitCase& c : cases) {
        std::vector<std::string> texts;
        for (const CommandArgument& argument : SplitCommandLine(c.line)) {
            texts.push_back(argument.text);
        }
        EXPECT_EQ(texts, c.texts) << c.line;
    }
}

TEST(CommandLine, QuotedArgumentIsNeverAnOption) {
    auto arguments = SplitCommandLine(R"(-hide "-odd" -o"-x")");
    ASSERT_EQ(arguments.size(), 3u);
    EXPECT_FALSE(arguments[0].quoted);
    EXPECT_TRUE(arguments[1].quoted);
    EXPECT_FALSE(arguments[2].quoted); // glued: the option letters come first
}

using Action = ModuleCommand::Action;

struct ParseCase {
    ArchiverModule module;
    const char* line;
    Action action;
    std::string archive = {};     // Extract, Pack
    std::string destination = {}; // Extract; the base folder for Pack
    std::vector<std::string> files = {};
    std::string refusal = {}; // part of the report for Refuse
};

TEST(ModuleCommand, ReadsEachModulesSyntax) {
    const auto SevenZip = ArchiverModule::SevenZip;
    const auto Unlha = ArchiverModule::Unlha;
    const auto Cab = ArchiverModule::Cab;
    const ParseCase cases[] = {
        {SevenZip, R"(x -hide "/in/p.zip" -o"/tmp/s/")", Action::Extract, "/in/p.zip", "/tmp/s/"},
        {SevenZip, R"(x -hide "/in/a ""q""; ü.zip" -o"/tmp/s t;/")", Action::Extract,
         "/in/a \"q\"; ü.zip", "/tmp/s t;/"},
        {SevenZip, R"(X -y "-odd.zip" -O"/d/")", Action::Extract, "-odd.zip", "/d/"},
        {SevenZip,
         R"(a -r "/out/x.zip" "/work/" "a.txt" "docs/*" )",
         Action::Pack,
         "/out/x.zip",
         "/work/",
         {"a.txt", "docs/*"}},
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
        {SevenZip, "   ", Action::Refuse, "", "", {}, "empty"},
        {Unlha, R"(e -a1 -r2 -x1 -jp1 -c0 -m1 "/in/p q.lzh" "/tmp/s/")", Action::Extract,
         "/in/p q.lzh", "/tmp/s/"},
        {Unlha,
         R"(a -a1 -r2 -x1 -l1 -jp1 -o2 -ji0 "/o/x.lzh" "/w/" "a.txt" )",
         Action::Refuse,
         "",
         "",
         {},
         "cannot write LZH"},
        {Unlha,
         R"(s -gw "/o/x.tmp" "/o/" -gr"x.tmp" -x1 -r2 -gx0 -gw4)",
         Action::Refuse,
         "",
         "",
         {},
         "not available on this platform"},
        {Unlha, R"(e "/in/p.lzh")", Action::Refuse, "", "", {}, "no destination"},
        {Cab, R"(-x "/in/p.cab" "/tmp/s/")", Action::Extract, "/in/p.cab", "/tmp/s/"},
        {Cab, R"(-a -r "/o/x.cab" "/w/" "a.txt" )", Action::Refuse, "", "", {}, "cannot write CAB"},
        {Cab,
         R"(-x "/in/p.cab" "/tmp/s/" "more")",
         Action::Refuse,
         "",
         "",
         {},
         "not understood: \"more\""},
        {Cab, R"(x "/in/p.cab" "/tmp/s/")", Action::Refuse, "", "", {}, "not understood: \"x\""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.line);
        ModuleCommand command = ParseModuleCommand(c.module, c.line);
        ASSERT_EQ(command.action, c.action) << command.refusal;
        switch (c.action) {
        case Action::Extract:
            EXPECT_EQ(command.archive, c.archive);
            EXPECT_EQ(command.destination, c.destination);
            break;
        case Action::Pack:
            EXPECT_EQ(command.archive, c.archive);
            EXPECT_EQ(command.base, c.destination);
            EXPECT_EQ(command.files, c.files);
            break;
        case Action::Refuse:
            EXPECT_NE(command.refusal.find("Error: "), std::string::npos);
            EXPECT_NE(command.refusal.find(c.refusal), std::string::npos) << command.refusal;
            break;
        }
    }
}

// Through the real entries: what cannot be done here is an Error report.
TEST(ModuleEntry, RefusesWhatItCannotDo) {
    struct Case {
        ArchiverModule module;
        const char* line;
        const char* says;
    };
    const Case cases[] = {
        {ArchiverModule::Unlha, R"(a -a1 -r2 -x1 -l1 -jp1 -o2 -ji0 "/o/x.lzh" "/w/" "a.txt" )",
         "cannot write LZH archives"},
        {ArchiverModule::Unlha, R"(s -gw "/o/x.tmp" "/o/" -gr"x.tmp" -x1 -r2 -gx0 -gw4)",
         "self-extracting archive is not available on this platform"},
        {ArchiverModule::Cab, R"(-a -r "/o/x.cab" "/w/" "a.txt" )", "cannot write CAB archives"},
        {ArchiverModule::SevenZip, R"(t "/in/p.zip")", "not understood: \"t\""},
        {ArchiverModule::Unlha, R"(l "/in/p.lzh")", "not understood: \"l\""},
        {ArchiverModule::Cab, R"(-l "/in/p.cab")", "not understood: \"-l\""},
    };
    for (const Case& c : cases) {
        std::string report = CallEntry(c.module, c.line);
        EXPECT_TRUE(report.starts_with("Error: ")) << report;
        EXPECT_NE(report.find(c.says), std::string::npos) << report;
    }
}

} // namespace
