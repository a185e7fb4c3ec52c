#pragma once

#include <mspack.h>

#include <deque>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// A cabinet together with the other cabinets of its set, merged into one so
// that every file of the set can be extracted. The parts are exactly those
// handed over, first part first, in the set's order: none is looked up by the
// names the headers give, so nothing but what the caller claimed is read. A
// part the headers call for and not handed over, or one handed over that they
// do not call for, fails the set. Closed as one when the object goes.
class CabSet {
public:
    CabSet(mscab_decompressor* decompressor, const std::vector<std::string>& partPaths);
    ~CabSet();
    CabSet(const CabSet&) = delete;
    CabSet& operator=(const CabSet&) = delete;

    // False when the cabinet or a part of its set is missing or unreadable.
    bool IsOpen() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    // The first file of the whole set.
    mscabd_file* Files() const { return first_ != nullptr ? first_->files : nullptr; }
    // The cabinet alone, no other part of a set merged into it.
    bool IsSingle() const { return IsOpen() && opened_.size() == 1; }
    // Its folders, in the order they are stored.
    const mscabd_folder* Folders() const { return first_ != nullptr ? first_->folders : nullptr; }

private:
    mscabd_cabinet* OpenPart(const std::string& path);
    bool AddNext(mscabd_cabinet* from, const std::string& path);

    mscab_decompressor* decompressor_;
    mscabd_cabinet* first_ = nullptr;
    // libmspack keeps the name pointers until the set is closed.
    std::deque<std::string> paths_;
    std::vector<std::pair<dev_t, ino_t>> opened_;
    std::string error_;
};
