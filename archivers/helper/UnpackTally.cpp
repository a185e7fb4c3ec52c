/*
 * Adds up counters and turns them into the text of a success report. Report writes the line of
 * files, folders and bytes even when all are zero, while the lines on links written as files and
 * on skipped entries come only when their counters are not zero.
 */
#include "UnpackTally.h"

#include <vector>

namespace {

// Zero takes the plural: "0 files".
std::string Count(unsigned long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

UnpackTally& UnpackTally::operator+=(const UnpackTally& other) {
    files += other.files;
    folders += other.folders;
    bytes += other.bytes;
    linkFiles += other.linkFiles;
    links += other.links;
    special += other.special;
    return *this;
}

std::string UnpackTally::Report(const char* verb) const {
    std::string report = Count(files, "file", "files") + ", " +
                         Count(folders, "folder", "folders") + ", " +
                         Count(bytes, "byte", "bytes") + " " + verb + ".\r\n";
    if (linkFiles != 0) {
        report += Count(linkFiles, "link", "links") + " written as " +
                  (linkFiles == 1 ? "a file holding its target" : "files holding their targets") +
                  ".\r\n";
    }
    std::vector<std::string> reasons;
    if (links != 0) {
        reasons.push_back(Count(links, "link", "links"));
    }
    if (special != 0) {
        reasons.push_back(Count(special, "device, pipe or socket", "devices, pipes or sockets"));
    }
    if (!reasons.empty()) {
        // Two links and one special entry give "3 entries skipped: 2 links, 1 device, pipe or
        // socket."
        unsigned long long skipped = links + special;
        report += Count(skipped, "entry", "entries") + " skipped: ";
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            report += (i == 0 ? "" : ", ") + reasons[i];
        }
        report += ".\r\n";
    }
    return report;
}
