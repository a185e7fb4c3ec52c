#include "LzhHeaderNames.h"

#include "EntryName.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

// Extended header types that carry names.
constexpr std::uint8_t kFileName = 0x01;
constexpr std::uint8_t kFolderName = 0x02;
constexpr std::uint8_t kUtf16FileName = 0x44;
constexpr std::uint8_t kUtf16FolderName = 0x45;
constexpr std::uint8_t kCodePage = 0x46;
constexpr std::uint32_t kUtf8CodePage = 65001;
// Folder names in extended headers separate their parts with these.
constexpr std::uint8_t kFolderSeparator = 0xFF;
constexpr std::uint16_t kUtf16FolderSeparator = 0xFFFF;

std::uint32_t ReadLittleEndian(const std::uint8_t* bytes, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i > 0; --i) {
        value = (value << 8) | bytes[i - 1];
    }
    return value;
}

void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16LE to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::uint8_t* data, std::size_t size) {
    std::string out;
    const std::size_t units = size / 2;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t code = ReadLittleEndian(data + 2 * i, 2);
        if (code == kUtf16FolderSeparator) {
            out += '/';
            continue;
        }
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < units) {
            const std::uint32_t low = ReadLittleEndian(data + 2 * (i + 1), 2);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                code = 0xFFFD;
            }
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}

std::string WithTrailingSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

struct NameParts {
    std::string file;
    std::string folder;
    std::optional<std::string> utf16File;
    std::optional<std::string> utf16Folder;
    std::uint32_t codePage = 0;
    bool fileSeen = false;
    bool folderSeen = false;
    bool copiesDiffer = false;
};

// Records a name header's value; one stored again with another value is
// read as the first copy by some readers and as the last by others.
template <typename Part, typename Value> void Keep(Part& part, Value value, bool& differ) {
    if (part && *part != value) {
        differ = true;
    }
    part = std::move(value);
}

// Whether a name in the code page stands for its UTF-16 twin: character for
// character the same, but where the code page has no such character and the
// archiver wrote '_' or '?' instead (lhasa then writes the stand-in, bsdtar
// the UTF-16 name: one file each, under either name).
bool StandsFor(std::string_view codePage, std::string_view utf16) {
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < codePage.size() && b < utf16.size()) {
        const std::size_t left = std::max<std::size_t>(Utf8SequenceLength(codePage, a), 1);
        const std::size_t right = std::max<std::size_t>(Utf8SequenceLength(utf16, b), 1);
        const std::string_view mine = codePage.substr(a, left);
        if (mine != utf16.substr(b, right) && mine != "_" && mine != "?") {
            return false;
        }
        a += left;
        b += right;
    }
    return a == codePage.size() && b == utf16.size();
}

// Folder names compared without the separator they may end with.
std::string_view WithoutTrailingSlash(std::string_view folder) {
    while (!folder.empty() && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    return folder;
}

// Walks the chain of extended headers starting at offset: each one is its
// size (a field of sizeWidth bytes, counting itself), a type byte and data;
// a size of zero ends the chain.
bool ReadExtendedHeaders(const std::uint8_t* raw, std::size_t size, std::size_t offset,
                         std::size_t sizeWidth, NameParts& parts) {
    while (offset + sizeWidth <= size) {
        const std::size_t length = ReadLittleEndian(raw + offset, sizeWidth);
        if (length == 0) {
            return true;
        }
        if (length < sizeWidth + 1 || length > size - offset) {
            return false;
        }
        const std::uint8_t type = raw[offset + sizeWidth];
        const std::uint8_t* data = raw + offset + sizeWidth + 1;
        const std::size_t dataSize = length - sizeWidth - 1;
        switch (type) {
        case kFileName: {
            std::string file(reinterpret_cast<const char*>(data), dataSize);
            // A level-1 base name that the name header replaces counts as a copy.
            if ((parts.fileSeen || !parts.file.empty()) && parts.file != file) {
                parts.copiesDiffer = true;
            }
            parts.file = std::move(file);
            parts.fileSeen = true;
            break;
        }
        case kFolderName: {
            std::string folder(reinterpret_cast<const char*>(data), dataSize);
            for (char& c : folder) {
                if (static_cast<std::uint8_t>(c) == kFolderSeparator) {
                    c = '/';
                }
            }
            if (parts.folderSeen && parts.folder != folder) {
                parts.copiesDiffer = true;
            }
            parts.folder = std::move(folder);
            parts.folderSeen = true;
            break;
        }
        case kUtf16FileName:
            Keep(parts.utf16File, Utf16ToUtf8(data, dataSize), parts.copiesDiffer);
            break;
        case kUtf16FolderName:
            Keep(parts.utf16Folder, Utf16ToUtf8(data, dataSize), parts.copiesDiffer);
            break;
        case kCodePage:
            if (dataSize == 4) {
                parts.codePage = ReadLittleEndian(data, 4);
            }
            break;
        default:
            break;
        }
        offset += length;
    }
    // Headers as liblhasa read them end with the terminating size field.
    return offset == size;
}

} // namespace

std::optional<LzhStoredName> LzhNameFromHeader(const std::uint8_t* raw, std::size_t size,
                                               int headerLevel) {
    NameParts parts;
    switch (headerLevel) {
    case 0:
    case 1: {
        // Level 0 and 1: the name follows a fixed part of 22 bytes.
        constexpr std::size_t kNameOffset = 22;
        if (size < kNameOffset || raw[21] > size - kNameOffset) {
            return std::nullopt;
        }
        parts.file.assign(reinterpret_cast<const char*>(raw + kNameOffset), raw[21]);
        if (headerLevel == 0) {
            return LzhStoredName{parts.file, NameEncoding::Cp932};
        }
        // Level 1 extended headers follow the base header, whose last two
        // bytes are the size of the first one.
        const std::size_t baseSize = std::size_t{raw[0]} + 2;
        if (baseSize > size || !ReadExtendedHeaders(raw, size, baseSize - 2, 2, parts)) {
            return std::nullopt;
        }
        break;
    }
    case 2:
        if (!ReadExtendedHeaders(raw, size, 24, 2, parts)) {
            return std::nullopt;
        }
        break;
    case 3:
        if (!ReadExtendedHeaders(raw, size, 28, 4, parts)) {
            return std::nullopt;
        }
        break;
    default:
        return std::nullopt;
    }
    const NameEncoding encoding =
        parts.codePage == kUtf8CodePage ? NameEncoding::Utf8 : NameEncoding::Cp932;
    if (!parts.utf16File && !parts.utf16Folder) {
        return LzhStoredName{WithTrailingSlash(parts.folder) + parts.file, encoding,
                             parts.copiesDiffer};
    }
    // A UTF-16 part wins over its stand-in where a reader knows it; readers
    // that do not (lhasa) take the stand-in, so the two must agree. A part
    // stored only in the code page is converted, so that the whole name is UTF-8.
    const std::string codePageFolder = NameToUtf8(parts.folder, encoding);
    const std::string codePageFile = NameToUtf8(parts.file, encoding);
    if (parts.utf16File && !parts.file.empty() && !StandsFor(codePageFile, *parts.utf16File)) {
        parts.copiesDiffer = true;
    }
    if (parts.utf16Folder && !parts.folder.empty() &&
        !StandsFor(WithoutTrailingSlash(codePageFolder),
                   WithoutTrailingSlash(*parts.utf16Folder))) {
        parts.copiesDiffer = true;
    }
    const std::string folder = parts.utf16Folder ? *parts.utf16Folder : codePageFolder;
    const std::string file = parts.utf16File ? *parts.utf16File : codePageFile;
    return LzhStoredName{WithTrailingSlash(folder) + file, NameEncoding::Utf8, parts.copiesDiffer};
}
