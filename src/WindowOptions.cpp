/*
 * Answers the two information options on standard output and hands back exit status 0, or hands
 * back nothing so that the caller goes on to open the window. Only the first argument is compared,
 * and by its full text, so "--help" in second place has no effect here.
 */
#include "WindowOptions.h"

#include "Info/FileVersion.h"
#include "platform/SystemPaths.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "Usage: autounpack [--help | --version]\n"
    "\n"
    "Watches one folder in a window and unpacks every archive of the chosen kinds\n"
    "(.zip, .lzh, .cab) that lands directly in it: each archive beside itself, every\n"
    "file under a flattened name that carries its path inside the archive\n"
    "(pack.zip's doc/a.png becomes pack_doc_a.png); the archive is then deleted\n"
    "unless it is read-only. The folder and the kinds are chosen in the window and\n"
    "saved when it closes. Any other argument is ignored.\n"
    "\n"
    "Options:\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Settings go to autounpack.ini and archiver reports to autounpack.log beside the\n"
    "program when its folder can be written (a build or a portable copy); an\n"
    "installed program keeps them in ~/.config/autounpack/ and\n"
    "~/.local/state/autounpack/ ($XDG_CONFIG_HOME, $XDG_STATE_HOME).\n"
    "Without a window: autounpack-cli.\n";

} // namespace

std::optional<int> AnswerInformationOption(int argc, char* argv[]) {
    // Without a first argument there is nothing to compare, and a string_view must not be built
    // from a null pointer.
    if (argc < 2 || argv[1] == nullptr) {
        return std::nullopt;
    }
    const std::string_view option = argv[1];
    if (option == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (option == "--version") {
        const std::string version = GetFileVersion(platform::ExecutablePath());
        // An empty version is replaced by a fixed phrase, so the line still says something after
        // the program name.
        std::printf("autounpack %s\n",
                    version.empty() ? "(no version information)" : version.c_str());
        return 0;
    }
    return std::nullopt;
}
