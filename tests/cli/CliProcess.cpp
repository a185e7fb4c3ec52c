/*
 * Starts a program as a child process and collects what it prints, so that tests can wait for its
 * output and its exit status. The constructor connects both outputs to pipes, and Pump alone reads
 * them, cutting standard output into lines and keeping errors as plain text. The waiting methods
 * call Pump in short turns until their condition or deadline is met; between them nothing is read,
 * and a child that fills a pipe stands still. Wait also collects the exit status, which tells the
 * destructor that there is nothing left to kill.
 */
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

extern char** environ;

// Follows the link to the running test program, so the answer does not depend on the current
// folder.
std::string BinFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

CliHome::CliHome() {
    // Copied, not linked like the modules: a program started through a link finds the build folder
    // when it asks the system for its own path.
    fs::copy_file(fs::path(BinFolder()) / "autounpack-cli", Program());
    for (const char* module : {"7-zip32.dll", "UNLHA32.DLL", "cab32.dll"}) {
        fs::create_symlink(fs::path(BinFolder()) / module, home_ / module);
    }
}

int CliHome::LogReports() const {
    const std::string log = ReadTextFile(home_ / "autounpack-cli.log");
    int count = 0;
    for (auto at = log.find(" OUTPUT:\r\n"); at != std::string::npos;
         at = log.find(" OUTPUT:\r\n", at + 1)) {
        ++count;
    }
    return count;
}

void CliHome::OpenToEveryone() {
    fs::permissions(home_.path(), fs::perms::all);
}

CliProcess::CliProcess(const std::string& program, const std::vector<std::string>& arguments) {
    int out[2];
    int err[2];
    // Close-on-exec keeps these ends out of other children. A second process holding the first
    // one's write end would keep that pipe from ever reporting its end. The copies made as 1 and 2
    // below do not carry the flag.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // PATH is not searched, so program has to be a path. On failure the pid is set to -1, which
    // keeps the destructor from signalling anything.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // With a write end still open here, reading would never reach the end of the output, even
    // after the child has gone.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
}

CliProcess::~CliProcess() {
    // -2 means that the exit status has not been collected, also after a Wait that ran out of
    // time. Once it has been, the number may belong to another process and must not be signalled.
    if (pid_ > 0 && status_ == -2) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_}) {
        if (fd != -1) {
            close(fd);
        }
    }
}

bool CliProcess::Pump(std::chrono::milliseconds limit) {
    // poll skips negative descriptors, so a pipe that is already closed needs no special case.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ == -1 && err_ == -1) {
        return false;
    }
    // Nothing within the time, or an interrupted call, still counts as open; the callers watch
    // their own deadlines.
    if (poll(fds, 2, static_cast<int>(limit.count())) <= 0) {
        return true;
    }
    char buffer[4096];
    for (pollfd& fd : fds) {
        if (fd.fd == -1 || fd.revents == 0) {
            continue;
        }
        // One read after poll does not block. A pipe whose writer has gone may report only a
        // hang-up, which is why any event leads here and not just readable data.
        const ssize_t got = read(fd.fd, buffer, sizeof buffer);
        if (got <= 0) {
            close(fd.fd);
            (fd.fd == out_ ? out_ : err_) = -1;
            continue;
        }
        if (fd.fd == err_) {
            errors_.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
        // A read can end in the middle of a line: "ab\ncd" gives the line "ab" and keeps "cd" for
        // the next read. Text never ended by a newline does not become a line.
        for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            lines_.push_back(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
    }
    return true;
}

bool CliProcess::WaitForLine(const std::string& wanted, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Starts at the first line, so one read by an earlier call also counts; within this call each
    // line is compared once.
    std::size_t looked = 0;
    for (;;) {
        for (; looked < lines_.size(); ++looked) {
            if (lines_[looked] == wanted) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline || !Pump(std::chrono::milliseconds(100))) {
            return false;
        }
    }
}

bool CliProcess::WaitForError(const std::string& wanted, std::chrono::seconds limit) {
    return WaitFor([&] { return errors_.find(wanted) != std::string::npos; }, limit);
}

int CliProcess::Wait(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Reads until both pipes close, before asking for the status, since a child blocked on a full
    // pipe would never end.
    while (Pump(std::chrono::milliseconds(100)) && std::chrono::steady_clock::now() < deadline) {
    }
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // status_ keeps its -2 here, so the destructor still kills the child.
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

void CliProcess::Signal(int signal) {
    kill(pid_, signal);
}

CliCommand AsUnprivileged(const std::string& program, const std::vector<std::string>& arguments) {
    // A user other than root is already held by folder permissions. For root, setpriv drops the
    // user and the groups and then becomes the program, so the pid stays the program's own.
    if (geteuid() != 0) {
        return {program, arguments};
    }
    std::vector<std::string> wrapped{"--reuid=65534", "--regid=65534", "--clear-groups", program};
    wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
    return {"/usr/bin/setpriv", wrapped};
}

CliRun RunCli(const std::string& program, const std::vector<std::string>& arguments) {
    CliProcess process(program, arguments);
    // A program still running after two minutes gives -1 and is killed when process goes out of
    // scope.
    const int status = process.Wait(std::chrono::seconds(120));
    return {status, process.Lines(), process.Errors()};
}

void MakeArchive(const std::string& folder, const std::string& command, const std::string& files,
                 const std::string& destination) {
    // Written under another name first, so that destination only ever shows a complete archive.
    // The rename needs both places on one file system.
    const std::string made = folder + "/.made-" + fs::path(destination).filename().string();
    // A failed assertion leaves only this function; the calling test goes on unless it looks for
    // the failure itself.
    ASSERT_EQ(Shell("cd " + ShellQuote(folder) + " && " + command + " " + ShellQuote(made) + " " +
                    files + " >/dev/null && touch -d '-1 minute' " + ShellQuote(made)),
              0);
    fs::rename(made, destination);
}
