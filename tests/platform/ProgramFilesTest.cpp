// Where the program keeps its settings and run log: beside itself when it is
// a build or a portable copy whose folder can be written, else in the user's
// XDG folders (an installed program, or a folder the user may not write).
#include "platform/ProgramFiles.h"

#include "ChildProcess.h"
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using platform::ProgramFilePath;
using platform::UserFolder;

// Sets or clears environment variables for one scope.
class Environment {
public:
    // A null value means the variable is cleared. Only the variables named here are saved and put
    // back; others are left alone.
    explicit Environment(const std::map<std::string, const char*>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // The old value is copied before Set runs, because changing the environment may
            // invalidate the pointer from getenv. An empty optional records that the variable was
            // not set, which differs from being set to an empty string.
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
            Set(name, value);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            Set(name, value ? value->c_str() : nullptr);
        }
    }

private:
    // The value 1 given to setenv makes it replace a value that is already there.
    static void Set(const std::string& name, const char* value) {
        if (value != nullptr) {
            ::setenv(name.c_str(), value, 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

class ProgramFilesTest : public ::testing::Test {
protected:
    // Lays out two folder trees: a plain folder, and a prefix with bin and libexec/autounpack next
    // to each other. The executables named below are never created, so the answers have to come
    // from their paths and the folders around them.
    void SetUp() override {
        fs::create_directories(dir / "portable");
        fs::create_directories(dir / "prefix/bin");
        fs::create_directories(dir / "prefix/libexec/autounpack");
    }
    // Declared first, as both paths below are built from it.
    TempDir dir{"program-files"};
    const std::string portable = dir / "portable/autounpack";
    const std::string installed = dir / "prefix/bin/autounpack";
};

TEST_F(ProgramFilesTest, APortableCopyKeepsItsFilesBesideAnInstalledOneInTheUsersFolders) {
    // The portable copy stays beside itself even though the XDG variables are set. For the
    // installed one an absolute XDG folder wins; a relative one such as "c" is treated as unset
    // and gives way to the default under the home folder. Without a home folder as well, the path
    // beside the program is all that is left.
    const struct {
        const char* name;
        std::string executable;
        const char* configHome;
        const char* stateHome;
        const char* home;
        std::string settings;
        std::string log;
    } cases[] = {
        {"portable", portable, "/c", "/s", "/h", dir / "portable/autounpack.ini",
         dir / "portable/autounpack.log"},
        {"installed, XDG folders set", installed, "/c", "/s", "/h", "/c/autounpack/autounpack.ini",
         "/s/autounpack/autounpack.log"},
        {"installed, their defaults", installed, nullptr, nullptr, "/h",
         "/h/.config/autounpack/autounpack.ini", "/h/.local/state/autounpack/autounpack.log"},
        {"installed, relative XDG folders are ignored", installed, "c", "s", "/h",
         "/h/.config/autounpack/autounpack.ini", "/h/.local/state/autounpack/autounpack.log"},
        {"installed, no home to go to", installed, nullptr, nullptr, nullptr,
         dir / "prefix/bin/autounpack.ini", dir / "prefix/bin/autounpack.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass of the loop, so no case sees the variables of the one before. The
        // three variables are set or cleared in each case, which keeps the environment of whoever
        // runs the tests out of the result.
        const Environment environment(
            {{"XDG_CONFIG_HOME", c.configHome}, {"XDG_STATE_HOME", c.stateHome}, {"HOME", c.home}});
        // The path beside the program is handed in ready made; ProgramFilePath either returns it
        // or picks one in the user's folders.
        const std::string folder = fs::path(c.executable).parent_path();
        EXPECT_EQ(ProgramFilePath(c.executable, folder + "/autounpack.ini", UserFolder::Config),
                  c.settings);
        EXPECT_EQ(ProgramFilePath(c.executable, folder + "/autounpack.log", UserFolder::State),
                  c.log);
    }
}

TEST_F(ProgramFilesTest, AFolderTheUserMayNotWriteSendsTheFilesToTheUsersFolders) {
    LetUnprivilegedEnter(dir.path());
    ::chmod((dir / "portable").c_str(), 0755);
    // Set before the body runs as the other user, so the lookup there sees it. The absolute state
    // folder is enough by itself, so HOME need not be touched.
    const Environment environment(std::map<std::string, const char*>{{"XDG_STATE_HOME", "/s"}});
    const int outcome = RunAsUnprivileged([&] {
        return ProgramFilePath(portable, dir / "portable/autounpack.log", UserFolder::State) ==
                       "/s/autounpack/autounpack.log"
                   ? 0
                   : 1;
    });
    if (outcome == kCannotActAsOtherUser) {
        GTEST_SKIP() << "cannot act as the user nobody here";
    }
    EXPECT_EQ(outcome, 0);
}

TEST_F(ProgramFilesTest, TheUsersFolderIsMadePrivate) {
    const std::string log = dir / "state/autounpack/autounpack.log";
    // The path names the log file, but only the folders above it are made. Here both state and
    // autounpack are still missing.
    ASSERT_TRUE(platform::MakeParentFolder(log));
    struct stat status {};
    ASSERT_EQ(::stat((dir / "state/autounpack").c_str(), &status), 0);
    // The mask keeps the set-id and sticky bits besides the permissions, so one of those would
    // fail the check too.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_TRUE(platform::MakeParentFolder(log)) << "a folder already there is fine";
}

} // namespace
