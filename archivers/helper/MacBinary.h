#pragma once

#include "DecodeSink.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// MacLHA stores a file as MacBinary: a 128-byte header (name, type, creator,
// fork lengths, times), the data fork and the resource fork, each padded to
// 128 bytes. Unpacked here as other readers do: the header goes and the data
// fork stays (the resource fork when the data fork is empty). The header has
// no magic number, so it is recognised only when every field agrees with the
// LZH header that holds it; anything else is written as stored.

inline constexpr std::size_t kMacBinaryHeaderSize = 128;

// What the LZH header says of an entry that MacLHA stored.
struct MacLhaEntry {
    std::string fileName;     // the entry's own name as stored, without folders
    std::uint64_t length = 0; // length of the stored (decoded) data
    std::int64_t mtime = 0;   // the entry's time, seconds since 1970
};

// The MacLHA details of an entry from its raw LZH header (header levels 0 to
// 3); nothing when another system wrote the entry or the header cannot be read.
std::optional<MacLhaEntry> MacLhaEntryFromHeader(const std::uint8_t* raw, std::size_t size,
                                                 std::uint64_t length, std::int64_t mtime);

// The length of the content to keep when header is a MacBinary header that
// MacLHA put in front of this entry's data; nothing when it is not.
std::optional<std::uint64_t>
MacBinaryContentLength(const std::array<std::uint8_t, kMacBinaryHeaderSize>& header,
                       const MacLhaEntry& entry);

// Passes entries on to another sink, removing the MacBinary header from the
// data of the entries announced with ExpectMacBinary. The decoder still sees
// and checks (CRC, length) all the data the archive stores.
class MacBinarySink : public DecodeSink {
public:
    explicit MacBinarySink(DecodeSink& inner) : inner_(inner) {}

    // The next entry begun was stored by MacLHA.
    void ExpectMacBinary(MacLhaEntry entry) { expected_ = std::move(entry); }

    bool BeginEntry(const EntryInfo& entry) override;
    bool WriteData(const void* data, std::size_t size) override;
    bool EndEntry() override;
    void Fail(const std::string& message) override;
    bool Failed() const override { return inner_.Failed(); }
    NamePolicy Policy() const override { return inner_.Policy(); }

private:
    enum class State {
        PassThrough, // every byte goes on
        Looking,     // collecting the first 128 bytes
        Stripped,    // header gone; `remaining` bytes of content still go on
    };
    bool Flush();
    void Reset();

    DecodeSink& inner_;
    std::optional<MacLhaEntry> expected_;
    std::optional<MacLhaEntry> current_;
    State state_ = State::PassThrough;
    std::array<std::uint8_t, kMacBinaryHeaderSize> header_{};
    std::size_t collected_ = 0;
    std::uint64_t remaining_ = 0;
};
