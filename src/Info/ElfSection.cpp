/*
 * Pulls one section out of an ELF file by name: it checks the file header, loads the string table
 * that holds the section names, then walks the section headers until a name matches. The reads
 * share one stream, and both helpers report a short read as false, which ends the lookup with
 * nothing. Section counts and read sizes are bounded before they are used, since both come from
 * the file.
 */
#include "Info/ElfSection.h"

#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fstream>

namespace {

// Far more than any section we look for; a damaged header must not make us
// allocate gigabytes.
constexpr std::uint64_t kMaxReadSize = 16u << 20;
constexpr std::uint64_t kMaxSections = 1u << 20;

constexpr unsigned char kHostByteOrder =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

template <typename T> bool ReadAt(std::ifstream& in, std::uint64_t offset, T& value) {
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(&value), sizeof value);
    return static_cast<bool>(in);
}

bool ReadBytes(std::ifstream& in, std::uint64_t offset, std::uint64_t size, std::string& out) {
    if (size > kMaxReadSize) {
        return false;
    }
    out.assign(size, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(out.data(), static_cast<std::streamsize>(size));
    return static_cast<bool>(in);
}

// Matching byte order lets the fields be used without swapping, and the entry size check lets the
// headers be stepped through as an array of Elf64_Shdr.
bool IsOurElf64(const Elf64_Ehdr& header) {
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == kHostByteOrder &&
           header.e_shoff != 0 && header.e_shentsize == sizeof(Elf64_Shdr);
}

} // namespace

std::optional<std::string> ReadElfSection(const std::string& fileName,
                                          const std::string& sectionName) {
    std::ifstream in(fileName, std::ios::binary);
    Elf64_Ehdr header{};
    if (!in || !ReadAt(in, 0, header) || !IsOurElf64(header)) {
        return std::nullopt;
    }
    // Counts too large for the file header are kept in the first section header.
    Elf64_Shdr first{};
    if (!ReadAt(in, header.e_shoff, first)) {
        return std::nullopt;
    }
    const std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    const std::uint64_t namesIndex =
        header.e_shstrndx == SHN_XINDEX ? first.sh_link : header.e_shstrndx;
    // A count of 0 fails here too, as every index is then out of range.
    if (count > kMaxSections || namesIndex >= count) {
        return std::nullopt;
    }
    auto sectionHeader = [&](std::uint64_t index, Elf64_Shdr& section) {
        return ReadAt(in, header.e_shoff + index * sizeof(Elf64_Shdr), section);
    };
    Elf64_Shdr namesSection{};
    std::string names;
    if (!sectionHeader(namesIndex, namesSection) ||
        !ReadBytes(in, namesSection.sh_offset, namesSection.sh_size, names)) {
        return std::nullopt;
    }
    for (std::uint64_t index = 0; index < count; ++index) {
        Elf64_Shdr section{};
        if (!sectionHeader(index, section)) {
            return std::nullopt;
        }
        // The offset must lie inside the table before strcmp follows it; the string's own
        // terminator stops a last name that lacks one.
        if (section.sh_name >= names.size() ||
            std::strcmp(names.c_str() + section.sh_name, sectionName.c_str()) != 0) {
            continue;
        }
        // The first match decides: when it has no bytes in the file or is too large, later
        // sections of that name are not tried.
        std::string content;
        if (section.sh_type == SHT_NOBITS ||
            !ReadBytes(in, section.sh_offset, section.sh_size, content)) {
            return std::nullopt;
        }
        return content;
    }
    return std::nullopt;
}
