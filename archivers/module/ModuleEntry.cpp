/*
 * Runs one archiver command from start to finish and writes its report into the caller's buffer.
 * Run parses the line, opens the archive parts to extract, starts the helper beside the module
 * with a reduced environment and a time limit, and turns its outcome into text. Each stage that
 * fails returns an Error report at once, so later stages can rely on the earlier ones.
 * RunArchiverEntry derives the return value from that text.
 */
#include "ModuleEntry.h"

#include "../UnpackProtocol.h"
#include "HelperLocation.h"
#include "HelperOutcome.h"
#include "ReportBuffer.h"
#include "WaitingHelper.h"
#include "os/ArchiveHandOver.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace {

namespace up = unpack_protocol;

const char* KindOf(ArchiverModule module) {
    switch (module) {
    case ArchiverModule::SevenZip:
        return up::kZip;
    case ArchiverModule::Unlha:
        return up::kLzh;
    case ArchiverModule::Cab:
        return up::kCab;
    }
    return up::kZip;
}

// The helper's words for a command. An archive to extract goes as the open
// file handed along (named by handedWords), never as its name.
std::vector<std::string> HelperWords(ArchiverModule module, const ModuleCommand& command,
                                     const std::vector<std::string>& handedWords) {
    // The order is fixed: action, kind, then for extraction the handed files and the destination,
    // or for packing the archive, the base and the files. Packing passes names and does not use
    // handedWords.
    std::vector<std::string> words;
    if (command.action == ModuleCommand::Action::Extract) {
        words.insert(words.end(), {up::kExtract, KindOf(module)});
        words.insert(words.end(), handedWords.begin(), handedWords.end());
        words.push_back(command.destination);
    } else {
        words.insert(words.end(), {up::kPack, KindOf(module), command.archive, command.base});
        words.insert(words.end(), command.files.begin(), command.files.end());
    }
    return words;
}

// The zone in which zip, LZH level 0/1 and cabinet times (stored as local time) are read.
constexpr const char* kTimeZoneVariable = "TZ";

void PassThrough(const char* name, std::vector<std::string>& environment) {
    // A variable that is not set is left out rather than passed as empty.
    if (const char* value = std::getenv(name)) {
        environment.push_back(std::string(name) + "=" + value);
    }
}

// Only the variables the helper reads; nothing else of the caller's environment.
std::vector<std::string> HelperEnvironment() {
    std::vector<std::string> environment;
    for (const char* name : up::kAllVariables) {
        PassThrough(name, environment);
    }
    PassThrough(kTimeZoneVariable, environment);
    return environment;
}

unsigned TimeLimitSeconds() {
    unsigned long long seconds =
        up::NumberFromEnvironment(up::kTimeLimitVariable, up::kDefaultTimeLimit);
    // Keeps the limit between 1 second and 7 days (604800 s), so a setting of 0 becomes 1 and the
    // cast cannot cut off a large value.
    return static_cast<unsigned>(std::clamp<unsigned long long>(seconds, 1, 7 * 24 * 3600));
}

std::string Run(ArchiverModule module, const char* commandLine) {
    // A null command line is read as an empty one, which the parser refuses.
    ModuleCommand command = ParseModuleCommand(module, commandLine ? commandLine : "");
    if (command.action == ModuleCommand::Action::Refuse) {
        return command.refusal;
    }
    // Owns the opened parts until Run returns, so they stay open throughout RunHelper. It stays
    // empty when packing.
    std::vector<UniqueHandle> handed;
    if (command.action == ModuleCommand::Action::Extract) {
        std::vector<std::string> parts{command.archive};
        parts.insert(parts.end(), command.furtherParts.begin(), command.furtherParts.end());
        if (parts.size() > up::kMaxHanded) {
            return "Error: the cabinet set has more parts than can be unpacked together.\r\n";
        }
        // Parts are opened in order, the first archive leading; one refusal ends the command
        // before the helper is started.
        for (const std::string& part : parts) {
            OpenedArchive opened = OpenArchiveForHelper(part);
            if (!opened.file.Valid()) {
                return opened.refusal;
            }
            handed.push_back(std::move(opened.file));
        }
    }
    std::string helperPath = UnpackHelperPath();
    if (helperPath.empty()) {
        return "Error: the folder of this archiver module cannot be found.\r\n";
    }
    const CommandWords words = [&](const std::vector<std::string>& handedWords) {
        return HelperWords(module, command, handedWords);
    };
    ChildOutcome outcome =
        RunHelper(helperPath, words, handed, HelperEnvironment(), TimeLimitSeconds());
    return DescribeHelperOutcome(outcome, helperPath);
}

} // namespace

int RunArchiverEntry(ArchiverModule module, const char* commandLine, char* output,
                     std::uint32_t size) noexcept {
    std::string report;
    // The function is noexcept, so an exception that escaped would end the whole calling program;
    // it becomes an Error report instead.
    try {
        report = Run(module, commandLine);
    } catch (const std::exception& e) {
        report = std::string("Error: ") + e.what() + "\r\n";
    } catch (...) {
        report = "Error: unexpected failure.\r\n";
    }
    FitReport(report, output, size);
    // Returns 1 for failure and 0 for success, judged by the report's wording, so an error report
    // must contain the word "error".
    return ReportSaysError(report) ? 1 : 0;
}
