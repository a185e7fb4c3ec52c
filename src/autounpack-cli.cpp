// autounpack-cli: the window's job without a window, for servers, services
// and scripts. It shares the scan, the target list, the worker, the
// extraction step and the run log with the window; its main loop is the
// thread that runs the steps the worker hands over.
#include "Info/FileVersion.h"
#include "Main/ApplicationArguments.h"
#include "Main/FolderScanPass.h"
#include "Main/WatchSettings.h"
#include "cli/CliArguments.h"
#include "cli/CliMessages.h"
#include "cli/StateLine.h"
#include "cli/UnpackCommand.h"
#include "cli/WatchCommand.h"
#include "platform/FolderAccess.h"
#include "platform/PathText.h"
#include "platform/SystemPaths.h"
#include "platform/TerminationSignals.h"
#include "platform/qt/UiHandOffBinding.h"

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = kCliProgram;

// Paths as the worker and the lines carry them: absolute, without "." and "..".
std::string Absolute(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        return path;
    }
    return platform::WithoutTrailingSlashes(absolute.lexically_normal().string());
}

// The window's settings: its settings file beside this program, read only.
TWatchSettings WatchSettingsFrom(const TCliArguments& arguments) {
    const std::string windowProgram =
        platform::FolderOf(platform::ExecutablePath()) + "/" + AUTOUNPACK_WINDOW_PROGRAM;
    const std::string file = SettingsFilePathOf(windowProgram);
    // Without a folder of its own choosing, a service would watch the
    // window's first-run folder, the root of the whole system.
    TWatchSettings noFolder;
    noFolder.TargetDirPath.clear();
    TWatchSettings settings = ReadWatchSettings(file, noFolder);
    if (arguments.Folder) {
        settings.TargetDirPath = *arguments.Folder;
    } else if (settings.TargetDirPath.empty()) {
        throw TUsageError("no folder given, and " + EscapedText(file) + " names none");
    }
    if (arguments.Kinds) {
        settings.Zip = settings.Lzh = settings.Cab = false;
        for (const std::string& kind : *arguments.Kinds) {
            SelectKind(settings, kind);
        }
    }
    settings.TargetDirPath = Absolute(settings.TargetDirPath);
    const platform::FolderAccess access = platform::CheckFolderAccess(settings.TargetDirPath);
    if (const std::string problem = FolderProblem(settings.TargetDirPath, access);
        !problem.empty()) {
        throw TUsageError(problem);
    }
    // The window's first-run folder, and never what anyone means to watch:
    // every archive anywhere on the system would be fair game.
    if (access.root) {
        throw TUsageError("will not watch the root folder " + EscapedText(settings.TargetDirPath) +
                          "; name the folder to watch");
    }
    return settings;
}

std::vector<std::string> AbsoluteAll(const std::vector<std::string>& paths) {
    std::vector<std::string> absolute;
    absolute.reserve(paths.size());
    for (const std::string& path : paths) {
        absolute.push_back(Absolute(path));
    }
    return absolute;
}

} // namespace

int main(int argc, char* argv[]) {
    // Taken before anything else, while the file is surely still there: the
    // settings and the run log keep using it after an upgrade.
    platform::ExecutablePath();
    // Before any thread starts, so that none of them takes the signals.
    platform::TerminationSignals terminationSignals;
    // A reader that goes away (watch | head -1) ends the watcher through a
    // failed write, after the archive in hand, rather than killing it.
    platform::IgnoreBrokenPipes();
    const std::vector<std::string> given(argv + 1, argv + argc);
    TCliArguments arguments;
    try {
        arguments = ParseCliArguments(given);
    } catch (const TUsageError& error) {
        std::fprintf(stderr, "%s: %s (see %s --help)\n", kProgram, error.what(), kProgram);
        return 2;
    }
    try {
        switch (arguments.Command) {
        case TCliArguments::Help:
            std::fputs(CliUsage(kProgram).c_str(), stdout);
            return 0;
        case TCliArguments::Version: {
            const std::string version = GetFileVersion(platform::ExecutablePath());
            std::printf("%s %s\n", kProgram,
                        version.empty() ? "(no version information)" : version.c_str());
            return 0;
        }
        case TCliArguments::Watch: {
            const TWatchSettings settings = WatchSettingsFrom(arguments);
            TApplicationArguments toolkitArguments(argv[0]);
            QCoreApplication application(toolkitArguments.Count(), toolkitArguments.Values());
            BindUiHandOffToEventLoop();
            const int status = RunWatch(settings, arguments.Keep, terminationSignals);
            UnbindUiHandOff();
            return status;
        }
        case TCliArguments::Unpack: {
            TApplicationArguments toolkitArguments(argv[0]);
            QCoreApplication application(toolkitArguments.Count(), toolkitArguments.Values());
            BindUiHandOffToEventLoop();
            const int status =
                RunUnpack(AbsoluteAll(arguments.Archives), arguments.Keep, terminationSignals);
            UnbindUiHandOff();
            return status;
        }
        }
    } catch (const TUsageError& error) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
        return 2;
    }
    return 2;
}
