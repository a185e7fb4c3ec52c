/*
 * Reduces a file, or a whole cabinet set, to a size and a time that can be compared later to
 * notice a change. For a .cab name in any case, the set is resolved afresh on each call and its
 * other parts are folded into the archive's own fingerprint.
 */
#include "Main/ArchiveFingerprint.h"

#include "Main/CabinetSet.h"
#include "Main/FileNameText.h"
#include "platform/FileAttributes.h"

std::optional<Fingerprint> FingerprintOf(const std::string& path) {
    const platform::FileAttributes attributes = platform::GetFileAttributes(path);
    if (!attributes.valid || attributes.directory) {
        return std::nullopt;
    }
    return Fingerprint{attributes.size, attributes.modified};
}

std::optional<Fingerprint> RetryFingerprintOf(const std::string& path) {
    std::optional<Fingerprint> fingerprint = FingerprintOf(path);
    if (!fingerprint || UpperCaseText(ExtractFileExt(path)) != ".CAB") {
        return fingerprint;
    }
    const CabinetSet set = ResolveCabinetSet(path);
    // Folded so that any part that comes, goes or changes changes the whole.
    for (const std::string& part : set.parts) {
        if (const auto of = FingerprintOf(part); of && part != path) {
            // The added 1 makes even an empty part count: 100 becomes 3101 with one, and 3151 with
            // a part of 50 bytes.
            fingerprint->size = fingerprint->size * 31 + of->size + 1;
            if (of->modified > fingerprint->modified) {
                fingerprint->modified = of->modified;
            }
        }
    }
    return fingerprint;
}
