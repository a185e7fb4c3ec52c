/*
 * Decodes the start of a cabinet file into its set id, its index and the names of its neighbours.
 * A small cursor class reads the fields strictly in file order, so the sequence of reads is the
 * layout itself. CabinetPartName then reduces a stored name to something usable inside one folder.
 */
#include "Main/CabinetHeader.h"

namespace {

constexpr std::uint16_t PreviousCabinet = 0x0001;
constexpr std::uint16_t NextCabinet = 0x0002;
constexpr std::uint16_t ReservePresent = 0x0004;
constexpr std::size_t FixedBytes = 36;
// A stored name has at most 255 bytes before its terminating NUL.
constexpr std::size_t LongestName = 255;

// Keeps a reference to the bytes, which must outlive it. A read that fails leaves the position
// where it was.
class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}

    bool Skip(std::size_t count) {
        // at_ never passes the size, so this subtraction cannot wrap, whereas at_ + count could.
        if (bytes_.size() - at_ < count) {
            return false;
        }
        at_ += count;
        return true;
    }
    std::optional<std::uint32_t> Number(std::size_t width) {
        if (bytes_.size() - at_ < width) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            // Least significant byte first: 02 01 reads as 0x0102, or 258. The result holds at
            // most four bytes.
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[at_ + i]))
                     << (8 * i);
        }
        at_ += width;
        return value;
    }
    std::optional<std::string> Name() {
        const auto end = bytes_.find('\0', at_);
        if (end == std::string::npos || end - at_ > LongestName) {
            return std::nullopt;
        }
        std::string name = bytes_.substr(at_, end - at_);
        at_ = end + 1;
        return name;
    }

private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

} // namespace

std::optional<CabinetHeader> ParseCabinetHeader(const std::string& bytes) {
    if (bytes.size() < FixedBytes || bytes.compare(0, 4, "MSCF") != 0) {
        return std::nullopt;
    }
    Reader reader(bytes);
    // The flags lie at offset 30, followed by the set id and the index, which end exactly at byte
    // 36. The length check above therefore lets these three numbers be dereferenced untested.
    reader.Skip(30);
    const auto flags = reader.Number(2);
    const auto setId = reader.Number(2);
    const auto index = reader.Number(2);
    CabinetHeader header;
    header.setId = static_cast<std::uint16_t>(*setId);
    header.index = static_cast<std::uint16_t>(*index);
    header.hasPrevious = (*flags & PreviousCabinet) != 0;
    header.hasNext = (*flags & NextCabinet) != 0;
    if ((*flags & ReservePresent) != 0) {
        const auto headerReserve = reader.Number(2);
        // Two size bytes are read, two more skipped, then the reserve itself: with a reserve of 20
        // the names begin at 36 + 4 + 20 = 60.
        if (!headerReserve || !reader.Skip(2) || !reader.Skip(*headerReserve)) {
            return std::nullopt;
        }
    }
    if (header.hasPrevious) {
        auto name = reader.Name();
        if (!name || !reader.Name()) { // the disk's name follows the cabinet's
            return std::nullopt;
        }
        header.previous = std::move(*name);
    }
    if (header.hasNext) {
        auto name = reader.Name();
        if (!name || !reader.Name()) {
            return std::nullopt;
        }
        header.next = std::move(*name);
    }
    return header;
}

std::string CabinetPartName(const std::string& stored) {
    std::string name = stored;
    const auto separator = name.find_last_of("/\\");
    if (separator != std::string::npos) {
        name.erase(0, separator + 1);
    }
    // Both would name a folder rather than a file.
    if (name == "." || name == "..") {
        name.clear();
    }
    return name;
}
