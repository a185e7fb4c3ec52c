/*
 * Turns the command line into a TCliArguments, or throws TUsageError with a message for the user.
 * ParseCliArguments looks for the information options first, then takes the first argument as the
 * command and passes the rest to ParseWatch or ParseUnpack, which fill the same result. Kind names
 * are checked here through SelectKind but stay text; the caller applies them to the settings. User
 * text quoted in a message goes through EscapedText, so it cannot break the line.
 */
#include "cli/CliArguments.h"

#include "Main/WatchSettings.h"
#include "cli/StateLine.h"

namespace {

// Empty pieces are kept: ".zip,,.cab" gives three pieces with an empty one in the middle, and an
// empty list gives one empty piece. CheckedKinds then refuses them, so a stray comma is reported
// rather than ignored.
std::vector<std::string> SplitKinds(const std::string& list) {
    std::vector<std::string> kinds;
    std::string::size_type start = 0;
    for (;;) {
        const auto comma = list.find(',', start);
        // For the last piece comma is npos; the count is then still far larger than what is left,
        // and substr cuts it at the end of the list.
        kinds.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos) {
            return kinds;
        }
        start = comma + 1;
    }
}

std::vector<std::string> CheckedKinds(const std::string& list) {
    std::vector<std::string> kinds = SplitKinds(list);
    // Serves only to ask SelectKind whether each name is known; the fields it sets are discarded,
    // and the names are returned as typed.
    TWatchSettings probe;
    for (const std::string& kind : kinds) {
        if (!SelectKind(probe, kind)) {
            throw TUsageError("unknown kind '" + EscapedText(kind) +
                              "' (the kinds are .zip, .lzh and .cab)");
        }
    }
    return kinds;
}

bool IsOption(const std::string& argument) {
    // A lone "-" is too short to be an option, so it is taken as a folder or an archive name.
    return argument.size() > 1 && argument[0] == '-';
}

// Options and the folder may come in any order. Once "--" has been seen, optionsEnded turns every
// later argument into a folder, even one that starts with a dash.
void ParseWatch(const std::vector<std::string>& rest, TCliArguments& parsed) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const std::string& argument = rest[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--kinds") {
            if (i + 1 == rest.size()) {
                throw TUsageError("--kinds needs a list of kinds, such as .zip,.lzh");
            }
            // Takes the next argument as the list whatever it looks like, and steps over it:
            // "--kinds --keep" fails with the unknown kind '--keep'. A repeated --kinds replaces
            // the earlier list.
            parsed.Kinds = CheckedKinds(rest[++i]);
        } else if (!optionsEnded && argument.rfind("--kinds=", 0) == 0) {
            // 8 is the length of "--kinds=". With nothing after it, the list is one empty kind,
            // which is refused.
            parsed.Kinds = CheckedKinds(argument.substr(8));
        } else if (!optionsEnded && argument == "--keep") {
            parsed.Keep = true;
        } else if (!optionsEnded && IsOption(argument)) {
            throw TUsageError("unknown option '" + EscapedText(argument) + "' for watch");
        } else if (parsed.Folder) {
            throw TUsageError("watch takes one folder, not also '" + EscapedText(argument) + "'");
        } else {
            parsed.Folder = argument;
        }
    }
}

// Archives are collected in the order given, duplicates included, with options allowed between
// them. Only the first "--" is dropped; a second one counts as an archive name.
void ParseUnpack(const std::vector<std::string>& rest, TCliArguments& parsed) {
    bool optionsEnded = false;
    for (const std::string& argument : rest) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--keep") {
            parsed.Keep = true;
        } else if (!optionsEnded && IsOption(argument)) {
            throw TUsageError("unknown option '" + EscapedText(argument) + "' for unpack");
        } else {
            parsed.Archives.push_back(argument);
        }
    }
    if (parsed.Archives.empty()) {
        throw TUsageError("unpack needs at least one archive");
    }
}

} // namespace

TCliArguments ParseCliArguments(const std::vector<std::string>& arguments) {
    TCliArguments parsed;
    // --help and --version win wherever they stand before "--".
    for (const std::string& argument : arguments) {
        // Stopping here lets "unpack -- --help" name an archive called "--help".
        if (argument == "--") {
            break;
        }
        if (argument == "--help" || argument == "-h") {
            parsed.Command = TCliArguments::Help;
            return parsed;
        }
        if (argument == "--version") {
            parsed.Command = TCliArguments::Version;
            return parsed;
        }
    }
    // Must come before front() and begin() + 1, which need at least one argument.
    if (arguments.empty()) {
        throw TUsageError("no command given: watch or unpack");
    }
    const std::string& command = arguments.front();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (command == "watch") {
        parsed.Command = TCliArguments::Watch;
        ParseWatch(rest, parsed);
    } else if (command == "unpack") {
        parsed.Command = TCliArguments::Unpack;
        // The command is the very first argument, so an option placed before it, as in "--keep
        // unpack a.zip", ends in the unknown option error below.
        ParseUnpack(rest, parsed);
    } else if (IsOption(command)) {
        throw TUsageError("unknown option '" + EscapedText(command) + "'");
    } else {
        throw TUsageError("unknown command '" + EscapedText(command) + "': watch or unpack");
    }
    return parsed;
}

// The program name goes into the three usage forms and also the log's file name, so a path passed
// here would show up in both. The seven spaces match the width of "Usage: " and line the forms up.
std::string CliUsage(const std::string& program) {
    return "Usage: " + program +
           " watch [FOLDER] [--kinds KINDS] [--keep]\n"
           "       " +
           program +
           " unpack [--keep] ARCHIVE...\n"
           "       " +
           program +
           " --help | --version\n"
           "\n"
           "Unpacks .zip, .lzh and .cab archives as the autounpack window does, without a window.\n"
           "\n"
           "Each archive is unpacked beside itself: every file it holds is moved next to it\n"
           "under a flattened name that carries its path in the archive (pack.zip's\n"
           "doc/a.txt becomes pack_doc_a.txt), and then the archive is deleted, unless it is\n"
           "read-only. To keep it, give --keep or make it read-only (chmod a-w ARCHIVE).\n"
           "An archive that fails stays, and nothing of it is placed.\n"
           "\n"
           "  watch    Watches FOLDER and unpacks every archive of the chosen kinds that lands\n"
           "           directly in it, until SIGINT or SIGTERM; the archive being unpacked is\n"
           "           finished first. FOLDER and KINDS default to the window's settings in\n"
           "           autounpack.ini (beside this program, or in ~/.config/autounpack/ when\n"
           "           it is installed), which is only read.\n"
           "  --kinds  Comma-separated kinds to watch, from .zip, .lzh and .cab.\n"
           "  unpack   Unpacks each ARCHIVE now, in order.\n"
           "  --keep   Leaves each archive in place after its files are unpacked.\n"
           "\n"
           "Each change of an archive's state is printed on one line: waiting, extracting,\n"
           "done, failed or gone, a space, and the path; a failed line adds a tab and the\n"
           "reason (unpack prints the last state of each, and why any is not done on\n"
           "standard error). Archiver reports go to " +
           program +
           ".log beside this program\n"
           "(installed: in ~/.local/state/autounpack/).\n"
           "\n"
           "Exit status: 0 when done (unpack: every archive done), 1 when an archive was not\n"
           "unpacked (unpack) or standard output was closed (watch), 2 on bad input, 129\n"
           "when SIGHUP ended watch (a service manager then starts it again, reading the\n"
           "settings anew).\n";
}
