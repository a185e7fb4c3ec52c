#pragma once

#include <stdexcept>
#include <string>

// A shortcut that could not be written; the message says which and why.
class EShortcutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes <folder>/<name>.desktop, a launcher that starts the running
// executable with the argument "/starup" in the executable's folder, and
// marks it executable. One trailing '/' of folder is dropped; an existing
// file is replaced. Throws EShortcutError when the file cannot be written.
void CreateShortcut(const std::string& folder, const std::string& name);

// The launcher's text for an executable.
std::string DesktopEntryText(const std::string& name, const std::string& executable);

// One argument of an Exec line: in double quotes, with ", `, $ and \ escaped
// and % doubled, as a launcher undoes it.
std::string QuoteExecArgument(const std::string& argument);
