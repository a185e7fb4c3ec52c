#include "platform/Folder.h"

namespace platform {

// One component at a time, so that no link or reparse point on the way is followed.
std::optional<Folder> Folder::OpenBelow(const std::string& relative) const {
    std::optional<Folder> current = OpenChild(".");
    std::string::size_type begin = 0;
    while (current && begin < relative.size()) {
        std::string::size_type end = relative.find('/', begin);
        if (end == std::string::npos) {
            end = relative.size();
        }
        if (end > begin) {
            current = current->OpenChild(relative.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return current;
}

} // namespace platform
