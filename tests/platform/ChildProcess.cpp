/*
 * Runs a test's code in a forked child and hands back its exit status. RunAsUnprivileged gives up
 * root inside the child that RunInChild makes, so the parent keeps its rights. Files the child
 * needs must be handed over beforehand with GiveToUnprivileged and LetUnprivilegedEnter.
 */
#include "ChildProcess.h"

#include <cstdio>
#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;
}

int RunInChild(const std::function<int()>& body) {
    // Output still buffered would be copied into the child and could come out twice.
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        // This status stays when body throws.
        int code = 126;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunAsUnprivileged(const std::function<int()>& body) {
    return RunInChild([&body] {
        // The groups go first: after setuid the child may no longer change them.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            return kCannotActAsOtherUser;
        }
        return body();
    });
}

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

void GiveToUnprivileged(const std::string& path) {
    if (!RunningAsRoot()) {
        return;
    }
    ::lchown(path.c_str(), kNobody, kNobody);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::end(it); it.increment(ec)) {
        ::lchown(it->path().c_str(), kNobody, kNobody);
    }
}

void LetUnprivilegedEnter(const std::string& folder) {
    if (RunningAsRoot()) {
        ::chmod(folder.c_str(), 0755);
    }
}
