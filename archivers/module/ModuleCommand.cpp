#include "ModuleCommand.h"

#include "CommandLine.h"

#include <algorithm>
#include <cctype>

namespace {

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

// The arguments after the command word: options apart, paths in order.
struct Arguments {
    std::vector<std::string> options;
    std::vector<std::string> paths;
};

Arguments SortArguments(const std::vector<CommandArgument>& arguments) {
    Arguments sorted;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (IsOption(arguments[i])) {
            sorted.options.push_back(arguments[i].text);
        } else {
            sorted.paths.push_back(arguments[i].text);
        }
    }
    return sorted;
}

// Every entry is unpacked; selecting entries by name is not offered.
ModuleCommand Extract(const std::string& archive, const std::string& destination,
                      const std::vector<std::string>& extra) {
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

ModuleCommand ParseSevenZip(const std::string& word, const std::string& original,
                            const Arguments& arguments) {
    if (word == "x") {
        std::string destination;
        for (const std::string& option : arguments.options) {
            if (Lower(option.substr(0, 2)) == "-o") {
                destination = option.substr(2);
            }
        }
        std::vector<std::string> paths = arguments.paths;
        std::string archive = paths.empty() ? std::string() : paths.front();
        if (!paths.empty()) {
            paths.erase(paths.begin());
        }
        return Extract(archive, destination, paths);
    }
    if (word == "a") {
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
    return NotUnderstood(original);
}

ModuleCommand ExtractArchiveAndFolder(const Arguments& arguments) {
    std::vector<std::string> paths = arguments.paths;
    paths.resize(std::max<std::size_t>(paths.size(), 2));
    std::vector<std::string> extra(paths.begin() + 2, paths.end());
    return Extract(paths[0], paths[1], extra);
}

ModuleCommand ParseUnlha(const std::string& word, const std::string& original,
                         const Arguments& arguments) {
    if (word == "e" || word == "x") {
        return ExtractArchiveAndFolder(arguments);
    }
    if (word == "a" || word == "u" || word == "m") {
        return Refuse("this archiver cannot write LZH archives.");
    }
    if (word == "s") {
        return Refuse("making a self-extracting archive is not available on this platform.");
    }
    return NotUnderstood(original);
}

ModuleCommand ParseCab(const std::string& word, const std::string& original,
                       const Arguments& arguments) {
    if (word == "-x") {
        return ExtractArchiveAndFolder(arguments);
    }
    if (word == "-a") {
        return Refuse("this archiver cannot write CAB archives.");
    }
    return NotUnderstood(original);
}

} // namespace

ModuleCommand ParseModuleCommand(ArchiverModule module, std::string_view commandLine) {
    std::vector<CommandArgument> arguments = SplitCommandLine(commandLine);
    if (arguments.empty()) {
        return Refuse("the command line is empty.");
    }
    const std::string& original = arguments.front().text;
    std::string word = Lower(original);
    Arguments sorted = SortArguments(arguments);
    switch (module) {
    case ArchiverModule::SevenZip:
        return ParseSevenZip(word, original, sorted);
    case ArchiverModule::Unlha:
        return ParseUnlha(word, original, sorted);
    case ArchiverModule::Cab:
        return ParseCab(word, original, sorted);
    }
    return NotUnderstood(original);
}
