/*
 * Turns a module's command line into a ModuleCommand, or into a refusal that carries its report.
 * ParseModuleCommand splits the line, looks up the command word in the Syntaxes table, checks each
 * option against that row and collects the paths in order. The parser for the module then gives
 * the paths their roles. Nothing here touches the file system.
 */
#include "ModuleCommand.h"

#include "CommandLine.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

// A quoted argument is a path even when it starts with '-', so a file named "-r" can still be
// given.
bool IsOption(const CommandArgument& argument) {
    return !argument.quoted && !argument.text.empty() && argument.text[0] == '-';
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

ModuleCommand Refuse(const std::string& why) {
    ModuleCommand command;
    command.refusal = "Error: " + why + "\r\n";
    return command;
}

ModuleCommand NotUnderstood(const std::string& what) {
    return Refuse("command not understood: \"" + what + "\".");
}

// The switches a command takes: those the program's adapters send, nothing
// more. One ending in '*' carries a value glued to it (-o"<folder>").
struct Syntax {
    ArchiverModule module;
    std::string_view word; // lower case
    std::vector<std::string_view> switches;
};

const std::vector<Syntax>& Syntaxes() {
    using M = ArchiverModule;
    // Built once and kept for the life of the module, so the pointer FindSyntax returns stays
    // valid. Commands that cannot be carried out, such as Unlha "a", are listed too: they then get
    // a refusal with the reason instead of "not understood".
    static const std::vector<Syntax> syntaxes{
        {M::SevenZip, "x", {"-hide", "-o*"}},
        {M::SevenZip, "a", {"-r"}},
        {M::Unlha, "e", {"-a1", "-r2", "-x1", "-jp1", "-c0", "-m1"}},
        {M::Unlha, "x", {"-a1", "-r2", "-x1", "-jp1", "-c0", "-m1"}},
        {M::Unlha, "a", {"-a1", "-r2", "-x1", "-l1", "-jp1", "-o2", "-ji0"}},
        {M::Unlha, "s", {"-gw", "-gw4", "-gr*", "-gx0", "-x1", "-r2"}},
        {M::Cab, "-x", {}},
        {M::Cab, "-a", {"-r"}},
    };
    return syntaxes;
}

// The same word can belong to several modules ("x" to SevenZip and Unlha), so both module and word
// must match. The word must already be in lower case.
const Syntax* FindSyntax(ArchiverModule module, const std::string& word) {
    for (const Syntax& syntax : Syntaxes()) {
        if (syntax.module == module && syntax.word == word) {
            return &syntax;
        }
    }
    return nullptr;
}

// The switch an option matches (letters in any case), or nothing.
std::optional<std::string_view> MatchSwitch(const Syntax& syntax, const std::string& option) {
    // Only the comparison uses lower case; the caller cuts the value from the original text, so a
    // folder keeps its case.
    const std::string lower = Lower(option);
    for (std::string_view known : syntax.switches) {
        const bool glued = known.back() == '*';
        const std::string_view letters = glued ? known.substr(0, known.size() - 1) : known;
        // A glued switch matches by its beginning, any other only as a whole: "-gw4" matches its
        // own entry and not "-gw", while "-o/tmp" matches "-o*".
        if (glued ? lower.starts_with(letters) : lower == letters) {
            return known;
        }
    }
    return std::nullopt;
}

// The arguments after the command word: options apart, paths in order.
struct Arguments {
    std::string folderOption; // the value of -o<folder>
    std::vector<std::string> paths;
};

// Every entry is unpacked; selecting entries by name is not offered.
ModuleCommand Extract(const std::string& archive, const std::string& destination,
                      const std::vector<std::string>& extra) {
    // Callers pass an empty string for a path that was not given, so these two checks also report
    // missing arguments.
    if (archive.empty()) {
        return Refuse("no archive named.");
    }
    if (destination.empty()) {
        return Refuse("no destination folder named.");
    }
    if (!extra.empty()) {
        return NotUnderstood(extra.front());
    }
    ModuleCommand command;
    command.action = ModuleCommand::Action::Extract;
    command.archive = archive;
    command.destination = destination;
    return command;
}

ModuleCommand ParseSevenZip(const std::string& word, const Arguments& arguments) {
    if (word == "x") {
        // The first path is the archive and the folder comes from -o; any path left over is handed
        // to Extract as extra and refused.
        std::vector<std::string> paths = arguments.paths;
        std::string archive = paths.empty() ? std::string() : paths.front();
        if (!paths.empty()) {
            paths.erase(paths.begin());
        }
        return Extract(archive, arguments.folderOption, paths);
    }
    // FindSyntax lets only "x" and "a" through for this module, so this is packing: archive, base
    // folder, then the files.
    if (arguments.paths.size() < 3) {
        return Refuse("packing needs an archive, a base folder and at least one file.");
    }
    ModuleCommand command;
    command.action = ModuleCommand::Action::Pack;
    command.archive = arguments.paths[0];
    command.base = arguments.paths[1];
    command.files.assign(arguments.paths.begin() + 2, arguments.paths.end());
    return command;
}

ModuleCommand ExtractArchiveAndFolder(const Arguments& arguments) {
    std::vector<std::string> paths = arguments.paths;
    // Pads the list to two so that paths[0] and paths[1] exist; a missing one becomes empty and
    // Extract refuses it. Paths from the third on are extra.
    paths.resize(std::max<std::size_t>(paths.size(), 2));
    std::vector<std::string> extra(paths.begin() + 2, paths.end());
    return Extract(paths[0], paths[1], extra);
}

ModuleCommand ParseUnlha(const std::string& word, const Arguments& arguments) {
    if (word == "e" || word == "x") {
        return ExtractArchiveAndFolder(arguments);
    }
    if (word == "a") {
        return Refuse("this archiver cannot write LZH archives.");
    }
    return Refuse("making a self-extracting archive is not available on this platform.");
}

// -x <archive> [<part>...] <folder>: a set's parts follow its first, in order.
ModuleCommand ParseCab(const std::string& word, const Arguments& arguments) {
    if (word == "-x") {
        if (arguments.paths.size() <= 2) {
            return ExtractArchiveAndFolder(arguments);
        }
        // With a.cab b.cab c.cab out, the archive is a.cab, the destination is out and the further
        // parts are b.cab and c.cab.
        ModuleCommand command = Extract(arguments.paths.front(), arguments.paths.back(), {});
        command.furtherParts.assign(arguments.paths.begin() + 1, arguments.paths.end() - 1);
        return command;
    }
    return Refuse("this archiver cannot write CAB archives.");
}

} // namespace

ModuleCommand ParseModuleCommand(ArchiverModule module, std::string_view commandLine) {
    SplitCommand split = SplitCommandLine(commandLine);
    if (split.unclosedQuote) {
        // An open quote means at least one argument was stored, so back() is valid, and it is the
        // unclosed one.
        return Refuse("a double quote is not closed: \"" + split.arguments.back().text + "\".");
    }
    if (split.arguments.empty()) {
        return Refuse("the command line is empty.");
    }
    const std::string& original = split.arguments.front().text;
    const std::string word = Lower(original);
    // A quoted first argument is never taken as a command. The word is looked up before any option
    // check, which is what lets Cab's "-x" and "-a" be commands.
    const Syntax* syntax = split.arguments.front().quoted ? nullptr : FindSyntax(module, word);
    if (syntax == nullptr) {
        return NotUnderstood(original);
    }
    Arguments arguments;
    for (std::size_t i = 1; i < split.arguments.size(); ++i) {
        const CommandArgument& argument = split.arguments[i];
        if (!IsOption(argument)) {
            arguments.paths.push_back(argument.text);
            continue;
        }
        std::optional<std::string_view> known = MatchSwitch(*syntax, argument.text);
        if (!known) {
            return Refuse("option not understood: \"" + argument.text + "\".");
        }
        // Cuts off the two characters "-o"; if the switch is repeated, the last value wins. The
        // other switches are accepted but change nothing in the result.
        if (*known == "-o*") {
            arguments.folderOption = argument.text.substr(2);
        }
    }
    switch (module) {
    case ArchiverModule::SevenZip:
        return ParseSevenZip(word, arguments);
    case ArchiverModule::Unlha:
        return ParseUnlha(word, arguments);
    case ArchiverModule::Cab:
        return ParseCab(word, arguments);
    }
    return NotUnderstood(original);
}
