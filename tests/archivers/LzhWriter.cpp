/*
 * Builds LZH archives in memory, item by item, and writes them out in one go. Each item becomes a
 * header of fixed fields, a chain of typed extensions and then its data, stored uncompressed. The
 * header's size and CRC depend on the finished header, so they start as zeros and are patched in
 * at the end, size first.
 */
#include "LzhWriter.h"

#include "TempDir.h"

#include <cstdint>
#include <sys/stat.h>
#include <utility>

// Bitwise CRC-16 with the reflected polynomial 0xA001, starting from 0. Empty input gives 0, and
// the single byte 0x01 gives 0xC0C1. The unsigned loop variable keeps bytes above 0x7F from being
// sign-extended.
std::uint16_t LzhCrc16(const std::string& bytes) {
    std::uint16_t crc = 0;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

namespace {

// Lowest byte first: Le(65001, 4) gives E9 FD 00 00. Bits above the requested bytes are dropped.
std::string Le(std::uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) {
        text += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return text;
}

unsigned ModeOf(LzhItem::Kind kind) {
    switch (kind) {
    case LzhItem::Kind::File:
        return S_IFREG | 0644;
    case LzhItem::Kind::Folder:
        return S_IFDIR | 0755;
    case LzhItem::Kind::Link:
        return S_IFLNK | 0777;
    case LzhItem::Kind::Device:
        return S_IFCHR | 0644;
    case LzhItem::Kind::Pipe:
        return S_IFIFO | 0644;
    case LzhItem::Kind::Socket:
        return S_IFSOCK | 0644;
    }
    return 0;
}

std::string Entry(const LzhItem& item) {
    // Folders and links use the method without data. Devices, pipes and sockets keep the stored
    // method with empty data, so only their mode sets them apart.
    const bool folderMethod =
        item.kind == LzhItem::Kind::Folder || item.kind == LzhItem::Kind::Link;
    const std::string data = item.kind == LzhItem::Kind::File ? item.content : "";
    // Folders go in the folder field, 0xFF after each; a link is "name|target".
    std::string name = item.name;
    std::string folder;
    if (item.kind == LzhItem::Kind::Folder) {
        // No slash is added: "sub/" becomes "sub" and 0xFF, so the name has to bring its closing
        // slash.
        folder = name;
        name.clear();
    } else if (const auto slash = name.rfind('/'); slash != std::string::npos) {
        // Splits after the last slash: "a/b/c.txt" gives the folder "a/b/" and the name "c.txt".
        folder = name.substr(0, slash + 1);
        name.erase(0, slash + 1);
    }
    for (char& c : folder) {
        c = c == '/' ? '\xff' : c;
    }
    if (item.kind == LzhItem::Kind::Link) {
        // Added after the split, so slashes in the target do not end up in the folder field.
        name += "|" + item.content;
    }
    // The CRC must stay first, because it is patched at a fixed offset below.
    std::vector<std::pair<char, std::string>> extensions = {
        {'\x00', Le(0, 2)}, // the header's CRC, filled in below
        {'\x01', name},
        {'\x50', Le(ModeOf(item.kind), 2)},
    };
    if (!folder.empty()) {
        extensions.emplace_back('\x02', folder);
    }
    if (item.utf8) {
        extensions.emplace_back('\x46', Le(65001, 4));
    }
    std::string header;
    header += Le(0, 2); // the header's size, filled in below
    header += folderMethod ? "-lhd-" : "-lh0-";
    header += Le(static_cast<std::uint32_t>(data.size()), 4);
    header += Le(static_cast<std::uint32_t>(data.size()), 4);
    header += Le(1700000000, 4);
    header += '\x20';
    header += '\x02';
    header += Le(LzhCrc16(data), 2);
    header += 'U';
    for (const auto& [type, body] : extensions) {
        // Each size covers the type byte, the body and the two bytes of the next size field: 1 + 2
        // + 2 = 5 for the CRC.
        header += Le(static_cast<std::uint32_t>(1 + body.size() + 2), 2);
        header += type;
        header += body;
    }
    // A size of zero ends the chain.
    header += Le(0, 2);
    const std::string size = Le(static_cast<std::uint32_t>(header.size()), 2);
    header.replace(0, 2, size);
    // The CRC covers the header with its size in place and its own field still zero, so this
    // cannot move above the size patch.
    const std::string crc = Le(LzhCrc16(header), 2);
    // The fixed fields take 24 bytes, which puts the CRC at offset 27.
    header.replace(24 + 2 + 1, 2, crc); // after the first size field and the type byte
    return header + data;
}

} // namespace

void WriteLzh(const std::string& path, const std::vector<LzhItem>& items) {
    std::string archive;
    for (const LzhItem& item : items) {
        archive += Entry(item);
    }
    // A zero byte marks the end of the archive; an empty list gives just this byte.
    archive += '\0';
    WriteTextFile(path, archive);
}
