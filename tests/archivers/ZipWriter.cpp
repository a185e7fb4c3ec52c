/*
 * Builds zip files through libarchive and then edits the finished bytes where libarchive cannot
 * produce what a test needs. WriteZip writes each item, closes the archive, and lets MarkSpecial
 * patch the central directory, which exists only after the close. FlipByteAt damages a file that
 * is already written.
 */
#include "ZipWriter.h"

#include "TempDir.h"

#include <archive.h>
#include <archive_entry.h>
#include <clocale>
#include <cstdint>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Zero means that libarchive can write the kind itself and the entry needs no patch.
unsigned SpecialType(ZipItem::Kind kind) {
    switch (kind) {
    case ZipItem::Kind::Device:
        return S_IFCHR;
    case ZipItem::Kind::Pipe:
        return S_IFIFO;
    case ZipItem::Kind::Socket:
        return S_IFSOCK;
    default:
        return 0;
    }
}

// Reads a little-endian 16-bit number: bytes 05 00 give 5. The casts keep bytes above 0x7F from
// turning negative.
std::uint32_t Le16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// Gives the named entries their Unix type in the central directory.
void MarkSpecial(const std::string& path, const std::vector<ZipItem>& items) {
    std::string zip = ReadTextFile(path);
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
         at = zip.find("PK\x01\x02", at + 4)) {
        // In a central directory record the name's length is at offset 28 and the name itself
        // starts at 46.
        const std::string name = zip.substr(at + 46, Le16(zip, at + 28));
        for (const ZipItem& item : items) {
            if (item.name == name && SpecialType(item.kind) != 0) {
                const std::uint32_t mode = SpecialType(item.kind) | item.mode;
                zip[at + 5] = 3; // made on Unix: the mode is in the high half
                for (int i = 0; i < 4; ++i) {
                    // Stores the external attributes in little-endian order. A pipe with mode 0644
                    // is 0x11A4, shifted to 0x11A40000, so the bytes are 00 00 A4 11.
                    zip[at + 38 + i] = static_cast<char>(((mode << 16) >> (8 * i)) & 0xFF);
                }
            }
        }
    }
    WriteTextFile(path, zip);
}

} // namespace

void WriteZip(const std::string& path, const std::vector<ZipItem>& items, ZipNames names,
              ZipData data) {
    // libarchive sets the UTF-8 flag exactly when the locale's charset is UTF-8.
    std::string previous = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, names == ZipNames::Flagged ? "C.UTF-8" : "C");
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (data == ZipData::Stored) {
        archive_write_set_options(a, "zip:compression=store");
    }
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << path;
    for (const ZipItem& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_mtime(entry, 1700000000, 0);
        archive_entry_set_perm(entry, item.mode);
        switch (item.kind) {
        case ZipItem::Kind::File:
        case ZipItem::Kind::Device:
        case ZipItem::Kind::Pipe:
        case ZipItem::Kind::Socket:
            // Special kinds go in as regular files here and get their real type from MarkSpecial.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
            break;
        case ZipItem::Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ZipItem::Kind::Link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.content.c_str());
            break;
        }
        EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
        // Folders have no data, and a link's target was already given to the entry above.
        if (item.kind != ZipItem::Kind::Folder && item.kind != ZipItem::Kind::Link) {
            archive_write_data(a, item.content.data(), item.content.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    std::setlocale(LC_CTYPE, previous.c_str());
    // The patch rewrites the file in place, so it has to wait until libarchive has written and
    // closed it.
    MarkSpecial(path, items);
}

void FlipByteAt(const std::string& path, const std::string& marker) {
    std::string content = ReadTextFile(path);
    std::size_t at = content.find(marker);
    ASSERT_NE(at, std::string::npos) << marker << " not in " << path;
    // Flips one bit, so 'a' (0x61) becomes 'A' (0x41). The length stays the same, and every offset
    // and size in the file still fits.
    content[at] = static_cast<char>(content[at] ^ 0x20);
    WriteTextFile(path, content);
}
