#pragma once

#include <archive.h>
#include <locale.h>
#include <string>

// Switches this thread to a UTF-8 locale while it lives. libarchive converts
// the names it reads to the current locale's charset; under "C" it rejects
// every non-ASCII name, under a UTF-8 locale it hands them over as UTF-8.
class LzhUtf8LocaleScope {
public:
    LzhUtf8LocaleScope();
    ~LzhUtf8LocaleScope();
    LzhUtf8LocaleScope(const LzhUtf8LocaleScope&) = delete;
    LzhUtf8LocaleScope& operator=(const LzhUtf8LocaleScope&) = delete;

private:
    locale_t utf8_ = locale_t(0);
    locale_t previous_ = locale_t(0);
};

// libarchive's LHA reader opened on one archive file, names as UTF-8.
class LzhArchiveReader {
public:
    explicit LzhArchiveReader(const std::string& archivePath);
    ~LzhArchiveReader();
    LzhArchiveReader(const LzhArchiveReader&) = delete;
    LzhArchiveReader& operator=(const LzhArchiveReader&) = delete;

    bool IsOpen() const { return open_; }
    archive* Get() const { return archive_; }
    // libarchive's text for the last error.
    std::string ErrorText() const;

private:
    LzhUtf8LocaleScope locale_;
    archive* archive_ = nullptr;
    bool open_ = false;
};
