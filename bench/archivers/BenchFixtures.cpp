/*
 * Builds the sample archives by writing a source tree of generated files and running an external
 * packer on it through the shell. Each maker hands Make a fill function and a command line, and
 * Make runs them only when the archive is not in the work folder yet. The content depends only on
 * the fixed seeds, sizes and counts given here.
 */
#include "BenchFixtures.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Text-like, compressible data: words from a fixed vocabulary in an order
// drawn from a fixed seed, so every run builds the same archives.
class WordStream {
public:
    // Adding 1 keeps seed 0 from giving a zero state, which the shifts and XORs in Next could
    // never leave. The words drawn here are 2 to 9 letters long.
    explicit WordStream(std::uint64_t seed) : state_(seed * 2654435761u + 1) {
        for (int i = 0; i < 2000; ++i) {
            std::string word;
            int length = 2 + static_cast<int>(Next() % 8);
            for (int k = 0; k < length; ++k) {
                word += static_cast<char>('a' + Next() % 26);
            }
            words_.push_back(word);
        }
    }

    std::string Text(std::size_t bytes) {
        std::string text;
        // The last round starts at bytes - 1 characters at most and adds at most 10, a word of 9
        // and a separator, so the text never outgrows this reserve. The resize below then cuts it
        // to the exact size, often inside a word.
        text.reserve(bytes + 16);
        while (text.size() < bytes) {
            text += words_[Next() % words_.size()];
            text += (Next() % 12 == 0) ? '\n' : ' ';
        }
        text.resize(bytes);
        return text;
    }

private:
    std::uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

    std::uint64_t state_;
    std::vector<std::string> words_;
};

void WriteFile(const fs::path& path, const std::string& content) {
    // An ofstream does not create missing folders, so they must exist before it opens the file.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

bool Run(const std::string& command) {
    std::printf("  %s\n", command.c_str());
    // The command writes to the same standard output on its own, so the line is flushed first to
    // appear ahead of it.
    std::fflush(stdout);
    return std::system(command.c_str()) == 0;
}

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Makes the archive unless it is there already; the source tree is removed after.
template <typename Fill>
std::string Make(const std::string& work, const std::string& name, Fill fill,
                 const std::string& tool) {
    fs::path archive = fs::path(work) / name;
    // Only the name is checked. After a change to a fill function or a tool command, the old
    // archive must be deleted or it is used again.
    if (fs::exists(archive)) {
        return archive.string();
    }
    fs::path source = fs::path(work) / (name + ".src");
    // Files left by an interrupted run would otherwise end up in the new archive.
    fs::remove_all(source);
    std::printf("making %s\n", archive.c_str());
    fill(source);
    // The tool runs inside the source folder, which lies directly in the work folder. Its command
    // must therefore name the archive as ../ plus the same name that was given to Make.
    bool made = Run("cd " + Quoted(source) + " && " + tool + " >/dev/null");
    fs::remove_all(source);
    if (!made) {
        // A partial archive left behind would pass the exists check on the next run.
        fs::remove(archive);
        return {};
    }
    return archive.string();
}

void FillFiles(const fs::path& source, int count, std::size_t size, std::uint64_t seed) {
    WordStream words(seed);
    for (int i = 0; i < count; ++i) {
        // Fifty files go to a folder: file 49 lands in data0 and file 50 in data1, so 200 files
        // fill data0 to data3. The jlha and gcab commands below name these folders and must change
        // along with the counts.
        WriteFile(source / ("data" + std::to_string(i / 50)) /
                      ("file" + std::to_string(i) + ".txt"),
                  words.Text(size));
    }
}

void FillMegabyteFiles(const fs::path& source, int count, std::uint64_t seed) {
    FillFiles(source, count, 1 << 20, seed);
}

// The cabinet writer beside this file's source: gcab makes one folder only.
std::string CabinetScript() {
    // Named at build time: __FILE__ may be relative to a folder long left.
    return Quoted(fs::path(AUTOUNPACK_BENCH_ARCHIVERS_DIR) / "mszip_cabinet.py");
}

} // namespace

std::string MakeBigZip(const std::string& work) {
    return Make(
        work, "big.zip", [](const fs::path& source) { FillMegabyteFiles(source, 200, 1); },
        "zip -q -r ../big.zip .");
}

std::string MakeMixedZip(const std::string& work) {
    return Make(
        work, "mixed.zip",
        [](const fs::path& source) {
            WordStream words(4);
            // The state runs on from file to file, so the random files differ from one another.
            // Indexes 0, 7 and so on up to 196 give 29 text files, which leaves 171 random ones.
            std::uint64_t state = 0x9E3779B97F4A7C15ull;
            for (int i = 0; i < 200; ++i) {
                std::string content;
                if (i % 7 == 0) {
                    content = words.Text(1 << 20);
                } else {
                    content.resize(1 << 20);
                    for (char& byte : content) {
                        state ^= state << 13;
                        state ^= state >> 7;
                        state ^= state << 17;
                        byte = static_cast<char>(state >> 24);
                    }
                }
                WriteFile(source / ("data" + std::to_string(i / 50)) /
                              ("file" + std::to_string(i) + (i % 7 == 0 ? ".txt" : ".bin")),
                          content);
            }
        },
        "zip -q -r ../mixed.zip .");
}

std::string MakeManyFilesZip(const std::string& work) {
    return Make(
        work, "many.zip",
        [](const fs::path& source) {
            WordStream words(2);
            for (int i = 0; i < 20000; ++i) {
                // Spreads the sizes over 512 to 4096 bytes without a random source: for i = 1,
                // 7919 % 3585 is 749 and the size is 1261.
                std::size_t size = 512 + (i * 7919) % (3584 + 1);
                WriteFile(source / ("folder" + std::to_string(i % 100)) /
                              ("small" + std::to_string(i) + ".txt"),
                          words.Text(size));
            }
        },
        "zip -q -r ../many.zip .");
}

std::string MakeLh5Archive(const std::string& work) {
    return Make(
        work, "data.lzh", [](const fs::path& source) { FillMegabyteFiles(source, 50, 3); },
        "jlha ao5q ../data.lzh data0");
}

std::string MakeLh5ManyArchive(const std::string& work) {
    return Make(
        work, "many.lzh", [](const fs::path& source) { FillFiles(source, 200, 256 << 10, 5); },
        "jlha ao5q ../many.lzh data0 data1 data2 data3");
}

std::string MakeLh5SingleArchive(const std::string& work) {
    return Make(
        work, "single.lzh", [](const fs::path& source) { FillFiles(source, 1, 50 << 20, 6); },
        "jlha ao5q ../single.lzh data0");
}

std::string MakeMszipFoldersCabinet(const std::string& work) {
    // Count, size and seed match those of many.lzh, so both archives hold the same files.
    return Make(
        work, "folders.cab", [](const fs::path& source) { FillFiles(source, 200, 256 << 10, 5); },
        "python3 " + CabinetScript() + " ../folders.cab 16 data*/*");
}

std::string MakeMszipCabinet(const std::string& work) {
    return Make(
        work, "data.cab", [](const fs::path& source) { FillMegabyteFiles(source, 50, 3); },
        "gcab -c -z ../data.cab data0/*");
}

std::string BenchWorkFolder(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR counts only when it is an absolute path; unset, empty or relative, it gives way to
    // /tmp.
    std::string work =
        argc > 1 ? argv[1] : std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/autounpack-bench";
    std::filesystem::create_directories(work);
    return work;
}
