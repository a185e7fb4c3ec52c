// Hostile entries, the same table for zip and for LZH read by either LZH
// decoder: ".." and absolute names are unpacked inside, a link becomes a
// file holding its target, and an entry that still cannot be written (a
// device, a pipe, a socket, a name empty once cleaned, a file where a
// folder must go) fails the archive with an Error naming it. Nothing is
// ever written outside the destination, no link is ever made, and a
// success report counts exactly what is there.

#include "LzhWriter.h"
#include "ModuleCall.h"
#include "TempDir.h"
#include "ZipWriter.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

enum class Kind { File, Folder, Link, Device, Pipe, Socket };

struct Item {
    Kind kind;
    std::string name; // "@OUT@" stands for the outside folder's absolute path
    std::string content = {};
};

struct HostileCase {
    const char* what;
    std::vector<Item> items;
    // A success: the whole report, and each file below the destination with
    // its content (folders on the way are implied). A failure: the start of
    // the Error report.
    std::string report;
    std::map<std::string, std::string> files = {};
    // Where LZH readers differ (jlha keeps the first copy of a name, lhasa
    // and bsdtar the last), the start of the Error an LZH archive gets.
    std::string lzhError = {};
};

enum class Format { Zip, LzhLibarchive, LzhLhasa };

std::string Expand(std::string text, const std::string& outside) {
    for (std::size_t at; (at = text.find("@OUT@")) != std::string::npos;) {
        text.replace(at, 5, outside);
    }
    return text;
}

// Writes the items as an archive of the format; returns the archive's path.
std::string Write(Format format, const std::vector<Item>& items, const TempDir& dir) {
    if (format == Format::Zip) {
        std::vector<ZipItem> zip;
        for (const Item& item : items) {
            zip.push_back({item.name, static_cast<ZipItem::Kind>(item.kind), item.content});
        }
        WriteZip(dir / "hostile.zip", zip);
        return dir / "hostile.zip";
    }
    std::vector<LzhItem> lzh;
    for (const Item& item : items) {
        lzh.push_back({item.name, static_cast<LzhItem::Kind>(item.kind), item.content});
    }
    WriteLzh(dir / "hostile.lzh", lzh);
    if (format == Format::LzhLhasa) {
        // libarchive finds no archive behind a script; liblhasa reads it.
        WriteTextFile(dir / "hostile.lzh", "#!/bin/sh\nexit 0\n" + std::string(64, '\0') +
                                               ReadTextFile(dir / "hostile.lzh"));
    }
    return dir / "hostile.lzh";
}

Tree Expected(const std::map<std::string, std::string>& files) {
    Tree tree;
    for (const auto& [path, content] : files) {
        tree[path] = Sha256(content);
        for (fs::path folder = fs::path(path).parent_path(); !folder.empty();
             folder = folder.parent_path()) {
            tree[folder.string()] = "dir";
        }
    }
    return tree;
}

// Many small entries, then a link: its header lies past the first 64 KiB
// of headers, where a reader that stops at a short read never sees it.
HostileCase ALinkAfterManyHeaders() {
    HostileCase c{"a link after many small files", {}, {}, {}};
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "f" + std::to_string(i);
        c.items.push_back({Kind::File, name, "x"});
        c.files[name] = "x";
    }
    c.items.push_back({Kind::Link, "victim", "../../../outside/victim"});
    c.files["victim"] = "../../../outside/victim";
    c.report = "3001 files, 0 folders, 3023 bytes written.\r\n1 link written as a file holding "
               "its target.\r\n";
    return c;
}

TEST(HostileEntries, UnpackedInsideOrFailed) {
    std::vector<HostileCase> cases = {
        {"a leading ..",
         {{Kind::File, "../x.txt", "x"}},
         "1 file, 0 folders, 1 byte written.\r\n",
         {{"x.txt", "x"}}},
        {".. inside a name",
         {{Kind::File, "a/../b.txt", "b"}},
         "1 file, 0 folders, 1 byte written.\r\n",
         {{"b.txt", "b"}}},
        {".. climbing past the top, with backslashes",
         {{Kind::File, "a\\..\\..\\..\\c\\d.txt", "d"}},
         "1 file, 1 folder, 1 byte written.\r\n",
         {{"c/d.txt", "d"}}},
        {"a folder entry that is the top itself",
         {{Kind::Folder, "../"}, {Kind::File, "f", "f"}},
         "1 file, 0 folders, 1 byte written.\r\n",
         {{"f", "f"}}},
        {"an absolute name", {{Kind::File, "@OUT@/evil", "abs"}}, "", {{"@IN@/evil", "abs"}}},
        {"a link to a file outside",
         {{Kind::Link, "victim", "../../../outside/victim"}},
         "1 file, 0 folders, 23 bytes written.\r\n1 link written as a file holding its target.\r\n",
         {{"victim", "../../../outside/victim"}}},
        {"a link to an absolute path",
         {{Kind::Link, "passwd", "/etc/passwd"}, {Kind::Link, "root", "/"}},
         "2 files, 0 folders, 12 bytes written.\r\n2 links written as files holding their "
         "targets.\r\n",
         {{"passwd", "/etc/passwd"}, {"root", "/"}}},
        {"a link, then a file of its name: the file stands, counted once",
         {{Kind::Link, "victim", "@OUT@/victim"}, {Kind::File, "victim", "new"}},
         "1 file, 0 folders, 3 bytes written.\r\n",
         {{"victim", "new"}}},
        {"a file stored twice: the last stands, counted once (zip)",
         {{Kind::File, "twice.txt", "first"}, {Kind::File, "twice.txt", "second"}},
         "1 file, 0 folders, 6 bytes written.\r\n",
         {{"twice.txt", "second"}},
         "Error: twice.txt is stored twice with different data"},
        {"a link to the parent, then a file through it",
         {{Kind::Link, "up", ".."}, {Kind::File, "up/evil", "x"}},
         "Error: up/evil: its folder cannot be created: a file or link of that name is in the "
         "way."},
        {"a device",
         {{Kind::File, "ok.txt", "ok"}, {Kind::Device, "dev/tty9"}},
         "Error: dev/tty9: a device cannot be unpacked"},
        {"a pipe", {{Kind::Pipe, "fifo"}}, "Error: fifo: a pipe cannot be unpacked"},
        {"a socket", {{Kind::Socket, "run/sock"}}, "Error: run/sock: a socket cannot be unpacked"},
        {"a name that is only a dot",
         {{Kind::File, ".", "x"}},
         "Error: entry 1 \".\": its name is empty once made safe"},
        {"a name that ends in ..",
         {{Kind::File, "ok", "ok"}, {Kind::File, "a/..", "x"}},
         "Error: entry 2 \"a/..\": its name is empty once made safe"},
    };
    cases.push_back(ALinkAfterManyHeaders());
    const std::pair<Format, const char*> formats[] = {
        {Format::Zip, "zip"},
        {Format::LzhLibarchive, "lzh read by libarchive"},
        {Format::LzhLhasa, "lzh read by liblhasa"},
    };
    for (const auto& [format, formatName] : formats) {
        for (const HostileCase& c : cases) {
            SCOPED_TRACE(std::string(formatName) + ": " + c.what);
            TempDir dir("hostile");
            const std::string outside = dir / "outside";
            WriteTextFile(outside + "/victim", "original");
            std::vector<Item> items = c.items;
            for (Item& item : items) {
                item.name = Expand(item.name, outside);
                item.content = Expand(item.content, outside);
            }
            const std::string archive = Write(format, items, dir);
            // Three levels down, so that "../../.." would still land in the test's folder.
            const std::string destination = dir / "box/in/out";
            const std::string report = ExtractWith(format == Format::Zip ? ArchiverModule::SevenZip
                                                                         : ArchiverModule::Unlha,
                                                   archive, destination);
            if (format != Format::Zip && !c.lzhError.empty()) {
                EXPECT_TRUE(report.starts_with(c.lzhError)) << report;
            } else if (c.report.starts_with("Error: ")) {
                EXPECT_TRUE(report.starts_with(c.report)) << report;
            } else {
                EXPECT_FALSE(SaysError(report)) << report;
                if (!c.report.empty()) {
                    EXPECT_EQ(report, c.report);
                }
                std::map<std::string, std::string> files;
                for (const auto& [path, content] : c.files) {
                    std::string inside = path;
                    if (inside.starts_with("@IN@")) {
                        inside.replace(0, 4, outside.substr(1));
                    }
                    files[inside] = content;
                }
                EXPECT_EQ(HashTree(destination), Expected(files));
            }
            for (const auto& [path, what] : HashTree(destination)) {
                EXPECT_FALSE(what.starts_with("link")) << "a link was made: " << path;
            }
            Tree everything = HashTree(dir.path());
            std::erase_if(everything, [](const auto& entry) {
                return entry.first.starts_with("box/in/out") || entry.first.starts_with("hostile.");
            });
            EXPECT_EQ(everything, (Tree{{"box", "dir"},
                                        {"box/in", "dir"},
                                        {"outside", "dir"},
                                        {"outside/victim", Sha256("original")}}));
        }
    }
}

} // namespace
