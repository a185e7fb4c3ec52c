#pragma once

// Writes small LZH archives (header level 2, data stored with -lh0-) for
// tests that need entries no LZH tool here makes: links, devices, pipes,
// sockets, names with ".." or absolute names. Each header carries a Unix
// mode and a header CRC, as LHa for UNIX writes them.

#include <cstdint>
#include <string>
#include <vector>

struct LzhItem {
    enum class Kind { File, Folder, Link, Device, Pipe, Socket };
    std::string name; // stored bytes; '/' separates folders
    Kind kind = Kind::File;
    std::string content; // a file's data, or a link's target
    bool utf8 = false;   // a code page header says the name is UTF-8
};

void WriteLzh(const std::string& path, const std::vector<LzhItem>& items);

// CRC-16 as LHA computes it (polynomial 0xA001, reflected, starting at 0).
std::uint16_t LzhCrc16(const std::string& bytes);
