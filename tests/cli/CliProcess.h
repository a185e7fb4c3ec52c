#pragma once

#include "TempDir.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// A copy of autounpack-cli in a folder of the test's own, beside links to the
// real archiver modules, so that its settings file and its run log land there.
class CliHome {
public:
    CliHome();
    const std::string& path() const { return home_.path(); }
    std::string operator/(const std::string& name) const { return home_ / name; }
    std::string Program() const { return home_ / "autounpack-cli"; }
    // The number of archiver reports in its run log.
    int LogReports() const;
    // Lets any user start the program and write its log, for AsUnprivileged.
    void OpenToEveryone();

private:
    TempDir home_{"cli-home"};
};

// autounpack-cli started as a real process, its standard output and error
// read through pipes. The destructor kills it if it still runs.
class CliProcess {
public:
    CliProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Reads output until a line equal to wanted has come or the time is up.
    bool WaitForLine(const std::string& wanted, std::chrono::seconds limit);
    // Reads output until the error text holds wanted or the time is up.
    bool WaitForError(const std::string& wanted, std::chrono::seconds limit);
    // Reads output until a line satisfies the test or the time is up.
    template <typename Test> bool WaitFor(Test test, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!test()) {
            if (std::chrono::steady_clock::now() >= deadline ||
                !Pump(std::chrono::milliseconds(100))) {
                return test();
            }
        }
        return true;
    }
    // The exit status once it has ended, -1 when it did not end in time or
    // was ended by a signal. Reads all its output meanwhile.
    int Wait(std::chrono::seconds limit);
    void Signal(int signal);
    pid_t pid() const { return pid_; }

    // Every line read so far from standard output, and the whole error text.
    const std::vector<std::string>& Lines() const { return lines_; }
    const std::string& Errors() const { return errors_; }

private:
    // Reads whatever is there within the time given; false when both pipes are closed.
    bool Pump(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
    std::string errors_;
    int status_ = -2;
};

// Runs autounpack-cli to its end and gives its exit status, output lines and errors.
struct CliRun {
    int status;
    std::vector<std::string> lines;
    std::string errors;
};
CliRun RunCli(const std::string& program, const std::vector<std::string>& arguments);

// A program and its arguments, run as the user nobody where the test runs as
// root (root reads every folder), else as they are.
struct CliCommand {
    std::string program;
    std::vector<std::string> arguments;
};
CliCommand AsUnprivileged(const std::string& program, const std::vector<std::string>& arguments);

// The folder the tests and the programs were built into.
std::string BinFolder();
// Makes an archive of the given files with a command run in folder, dates it
// back so that it counts as settled, and moves it to destination, as a
// finished copy arrives.
void MakeArchive(const std::string& folder, const std::string& command, const std::string& files,
                 const std::string& destination);
