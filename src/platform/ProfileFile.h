#pragma once

#include <string>

namespace platform {

// A settings file with the semantics of Windows profile files: "[Section]" and
// "Key=Value" lines, section and key names compared without case, values
// trimmed and freed of one pair of enclosing double quotes (written where a
// value needs them to read back as itself). The file is read afresh by each
// call, so several objects and other programs may share it.
class ProfileFile {
public:
    explicit ProfileFile(std::string path);

    const std::string& path() const { return path_; }

    // At most 2047 characters come back.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Decimal, or hexadecimal after "0x"/"0X"; a text that is no number gives the default.
    long ReadInteger(const std::string& section, const std::string& key, long defaultValue) const;
    // Keeps every other section, key and comment and replaces the file
    // atomically. Returns false when the file could not be written, also when
    // it is read-only.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);

private:
    std::string path_;
};

} // namespace platform
