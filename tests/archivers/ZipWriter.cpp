#include "ZipWriter.h"

#include "TempDir.h"

#include <archive.h>
#include <archive_entry.h>
#include <clocale>
#include <gtest/gtest.h>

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
        if (item.kind == ZipItem::Kind::File) {
            archive_write_data(a, item.content.data(), item.content.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    std::setlocale(LC_CTYPE, previous.c_str());
}

void FlipByteAt(const std::string& path, const std::string& marker) {
    std::string content = ReadTextFile(path);
    std::size_t at = content.find(marker);
    ASSERT_NE(at, std::string::npos) << marker << " not in " << path;
    content[at] = static_cast<char>(content[at] ^ 0x20);
    WriteTextFile(path, content);
}
