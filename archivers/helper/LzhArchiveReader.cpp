#include "LzhArchiveReader.h"

namespace {
// Large reads keep the number of system calls low on big archives; skipping
// (the method scan) still seeks over whole blocks.
constexpr size_t kReadBlockSize = 256 * 1024;
} // namespace

LzhUtf8LocaleScope::LzhUtf8LocaleScope() {
    utf8_ = newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(0));
    if (utf8_ != locale_t(0)) {
        previous_ = uselocale(utf8_);
    }
}

LzhUtf8LocaleScope::~LzhUtf8LocaleScope() {
    if (utf8_ != locale_t(0)) {
        uselocale(previous_);
        freelocale(utf8_);
    }
}

LzhArchiveReader::LzhArchiveReader(const std::string& archivePath) : archive_(archive_read_new()) {
    if (archive_ == nullptr) {
        return;
    }
    archive_read_support_format_lha(archive_);
    // Stored names are CP932 unless a header says otherwise (a UTF-16 name
    // or a code page); without this libarchive takes names of archives not
    // made on DOS or Windows for the locale's charset.
    archive_read_set_options(archive_, "lha:hdrcharset=CP932");
    open_ = archive_read_open_filename(archive_, archivePath.c_str(), kReadBlockSize) == ARCHIVE_OK;
}

LzhArchiveReader::~LzhArchiveReader() {
    if (archive_ != nullptr) {
        archive_read_free(archive_);
    }
}

std::string LzhArchiveReader::ErrorText() const {
    const char* text = archive_ != nullptr ? archive_error_string(archive_) : nullptr;
    return text != nullptr ? text : "cannot read the archive";
}
