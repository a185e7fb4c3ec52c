#pragma once

#include <set>
#include <string>

// A fresh folder under the system's temporary folder, removed with all its
// content (permissions restored first) when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path, without a trailing '/'.
    const std::string& path() const { return path_; }
    // path() + '/' + name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes content to a file, creating missing folders; fails the test when it cannot.
void WriteTextFile(const std::string& path, const std::string& content);
// Whole content of a file; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);
// The names of everything directly in a folder.
std::set<std::string> NamesIn(const std::string& folder);
// Runs a shell command line, returning its exit status (-1 when it did not run).
int Shell(const std::string& commandLine);
// Runs a shell command line and returns what it wrote on standard output.
std::string ShellOutput(const std::string& commandLine);
// Single-quotes a text for a shell command line.
std::string ShellQuote(const std::string& text);
