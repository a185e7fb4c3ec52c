#pragma once

#include <string>

namespace platform {

// Where an installed program's modules lie, relative to its executable's
// folder (bin/../libexec/<program>); the build sets it from the install layout.
std::string InstalledModuleFolder(const std::string& executable);

// A program keeps its own files (settings, run log) beside its executable
// when that folder can be written and the program is not installed there
// (a build tree or a portable copy). An installed program, or one in a folder
// the user may not write, keeps them in the user's folders instead.
bool KeepsFilesBeside(const std::string& executable);

// The user's state folder: $XDG_STATE_HOME when set and absolute, else
// $HOME/.local/state; empty when neither is known.
std::string UserStateFolder();

// Which of the user's folders a file of the program's own belongs in.
enum class UserFolder { Config, State };

// The folder of the program's own in the user's folders.
inline constexpr const char* kUserFolderName = "autounpack";

// The path of a program's own file whose path beside the executable is
// `beside`: that path when KeepsFilesBeside(executable), else the file of the
// same name in <user folder>/autounpack/. Stays `beside` when the user's
// folder is unknown (no HOME).
std::string ProgramFilePath(const std::string& executable, const std::string& beside,
                            UserFolder folder);

// Makes the folder that holds path, with missing parents, mode 0700 (the
// user's folders are private); true when it is there.
bool MakeParentFolder(const std::string& path);

} // namespace platform
