#pragma once

// Writes small zip archives with libarchive for tests that need entries no
// zip tool makes on purpose: names with "..", absolute names, link entries,
// CP932 names without the UTF-8 flag; and devices, pipes and sockets, which
// libarchive will not write: stored as empty files, then given their Unix
// type in the central directory, where readers take the mode from.

#include <string>
#include <vector>

struct ZipItem {
    enum class Kind { File, Folder, Link, Device, Pipe, Socket };
    std::string name; // stored bytes as given
    Kind kind = Kind::File;
    std::string content; // a file's data, or a link's target
    unsigned mode = 0644;
};

enum class ZipNames {
    Raw,     // stored as given, UTF-8 flag clear
    Flagged, // UTF-8 flag set on names that are not plain ASCII
};

enum class ZipData { Deflated, Stored };

void WriteZip(const std::string& path, const std::vector<ZipItem>& items,
              ZipNames names = ZipNames::Raw, ZipData data = ZipData::Deflated);

// Flips one byte of a file: the first byte of the first occurrence of marker.
// Fails the test when the marker is not there.
void FlipByteAt(const std::string& path, const std::string& marker);
