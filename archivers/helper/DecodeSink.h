#pragma once

#include "../os/IoSlice.h"
#include "NamePolicy.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// What a decoder hands its entries to. The decoder knows the archive format;
// the sink knows nothing of formats: it turns stored names into safe UTF-8
// file names, creates every file itself below the destination and counts
// what it wrote for the report. Every entry is written or the run fails:
// nothing is left out in silence.

enum class NameEncoding {
    Utf8,  // the archive says the name is UTF-8
    Cp932, // names written by Japanese Windows
    Guess, // UTF-8 when the bytes are valid UTF-8, else CP932
};

enum class EntryKind { File, Directory, Symlink, Device, Pipe, Socket, Other };

struct EntryInfo {
    std::string rawName; // as stored; '/' or '\' separate folders
    NameEncoding encoding = NameEncoding::Guess;
    EntryKind kind = EntryKind::File;
    std::uint32_t mode = 0644; // permission bits as stored; 0 when unknown
    std::time_t mtime = 0;     // 0 when unknown
    std::int64_t size = -1;    // declared size of a file's data; -1 when unknown
    std::string linkTarget;    // a link's target, as UTF-8
};

class DecodeSink {
public:
    virtual ~DecodeSink() = default;

    // Starts an entry. Returns true when the decoder should hand over the
    // entry's data (a regular file that was created); false when the entry
    // needs no data (a folder, or a link, written as a file holding its
    // target) or the sink has failed (see Failed()): a device, pipe or socket,
    // a name empty once cleaned and every limit reached fail the run.
    virtual bool BeginEntry(const EntryInfo& entry) = 0;
    // Appends data to the entry begun last. False: stop decoding (Failed()).
    virtual bool WriteData(const void* data, std::size_t size) = 0;
    // Appends count pieces, in order, as WriteData would each: a decoder
    // that hands over data where it lies, in many short pieces, saves the
    // cost of a write for each.
    virtual bool WritePieces(const iovec* pieces, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!WriteData(pieces[i].iov_base, pieces[i].iov_len)) {
                return false;
            }
        }
        return true;
    }
    // Closes the entry begun last and restores its time. False on failure.
    virtual bool EndEntry() = 0;
    // The decoder reports an error; the entry begun last, if any, is named in
    // the report and its partial file removed.
    virtual void Fail(const std::string& message) = 0;
    virtual bool Failed() const = 0;

    // For decoders that write entries on several threads: a sink for one more
    // thread, writing below the same destination under the same reserve, or
    // null when this sink cannot be shared. Absorb folds such a sink back in
    // once its thread is done: its counts, and its failure unless this sink
    // has failed already (so absorb the failure that should be reported first).
    virtual std::unique_ptr<DecodeSink> ForAnotherThread() { return nullptr; }
    virtual void Absorb(DecodeSink& /*part*/) {}

    // The rules names are made to follow: decoders that plan which entries
    // meet judge names by the same ones.
    virtual NamePolicy Policy() const { return kHostNamePolicy; }
};

// The decoders; each returns false when it failed (the sink then holds the reason).
bool DecodeZip(const std::string& archivePath, DecodeSink& sink);
bool DecodeLzh(const std::string& archivePath, DecodeSink& sink);
bool DecodeCab(const std::string& archivePath, DecodeSink& sink);
// A cabinet set: its parts in the set's order, first part first.
bool DecodeCabSet(const std::vector<std::string>& partPaths, DecodeSink& sink);
