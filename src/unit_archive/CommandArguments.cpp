/*
 * Prepares paths for an archiver's command line. CommonDir finds the folder that a list of entries
 * shares, StripPrefix then shortens the entries by it, and QuoteArg wraps a single argument. All
 * comparisons are made on bytes, so case and slash direction matter.
 */
#include "unit_archive/CommandArguments.h"

#include <algorithm>

std::string QuoteArg(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

namespace {

// The folder above one that ends in '/': "/a/b/" gives "/a/", "/a/" gives "/", "a/" gives "".
std::string ParentFolder(const std::string& folder) {
    // The folder must not be empty, or the size minus one would wrap around; the loop in CommonDir
    // checks this first.
    const std::string inner = folder.substr(0, folder.size() - 1);
    const auto slash = inner.rfind('/');
    return slash == std::string::npos ? std::string() : inner.substr(0, slash + 1);
}

} // namespace

std::string CommonDir(const std::vector<std::string>& files) {
    if (files.empty()) {
        return {};
    }
    const auto slash = files.front().rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    // Keeping the final '/' stops "/a/b" from matching "/a/bc". For "/a/b/x" and "/a/bc/y" the
    // walk starts at "/a/b/", fails on the second entry and ends at "/a/".
    std::string folder = files.front().substr(0, slash + 1);
    const auto holdsAll = [&files](const std::string& dir) {
        return std::all_of(files.begin(), files.end(),
                           [&dir](const std::string& file) { return file.starts_with(dir); });
    };
    // Every step is shorter than the last, so the walk ends.
    while (folder != "/" && !folder.empty() && !holdsAll(folder)) {
        folder = ParentFolder(folder);
    }
    return folder;
}

void StripPrefix(std::vector<std::string>& files, const std::string& prefix) {
    if (prefix.empty()) {
        return;
    }
    for (std::string& file : files) {
        if (file.starts_with(prefix)) {
            file.erase(0, prefix.size());
        }
    }
}
