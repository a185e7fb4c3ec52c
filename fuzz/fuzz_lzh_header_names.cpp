// The names read from an LZH entry's raw header bytes, at each header
// level, without the header walk in front that would turn most inputs away.
// Input: the header level (first byte), then the raw header.
#include "EntryName.h"
#include "LzhHeaderNames.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const int level = data[0] % 4;
    // A copy of exactly the header's size, so reading past it is caught.
    const std::vector<std::uint8_t> raw(data + 1, data + size);
    const auto name = LzhNameFromHeader(raw.data(), raw.size(), level);
    if (!name) {
        return 0;
    }
    const EntryPath path = MakeEntryPath(name->name, name->encoding);
    for (const std::string& component : path.components) {
        if (component.empty() || component == "." || component == ".." ||
            component.find('/') != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
