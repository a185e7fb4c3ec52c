#include "UnpackTally.h"

#include <vector>

namespace {

std::string Count(unsigned long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string UnpackTally::Report(const char* verb) const {
    std::string report = Count(files, "file", "files") + ", " +
                         Count(folders, "folder", "folders") + ", " +
                         Count(bytes, "byte", "bytes") + " " + verb + ".\r\n";
    std::vector<std::string> reasons;
    if (links != 0) {
        reasons.push_back(Count(links, "link", "links"));
    }
    if (special != 0) {
        reasons.push_back(Count(special, "device, pipe or socket", "devices, pipes or sockets"));
    }
    if (escaping != 0) {
        reasons.push_back(Count(escaping, "path leading outside", "paths leading outside"));
    }
    if (nameless != 0) {
        reasons.push_back(Count(nameless, "file without a name", "files without a name"));
    }
    if (!reasons.empty()) {
        unsigned long long skipped = links + special + escaping + nameless;
        report += Count(skipped, "entry", "entries") + " skipped: ";
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            report += (i == 0 ? "" : ", ") + reasons[i];
        }
        report += ".\r\n";
    }
    return report;
}
