/*
 * Opens the handed-over parts in order and appends each to the one before, so that libmspack
 * presents them as one cabinet. The constructor drives this through OpenPart and AddNext, and the
 * first problem is kept in error_, which is what IsOpen tests. An object with an error may still
 * hold an open first_, which the destructor closes, so the decompressor must outlive it.
 */
#include "CabSet.h"

#include "CabErrors.h"
#include "ReportText.h"

#include <sys/stat.h>

namespace {

// The name a header gives its neighbour, for a report only: no control
// character from the cabinet reaches it.
std::string Shown(const char* stored) {
    return WithoutControlCharacters(stored != nullptr ? stored : "");
}

} // namespace

CabSet::CabSet(mscab_decompressor* decompressor, const std::vector<std::string>& partPaths)
    : decompressor_(decompressor) {
    if (partPaths.empty()) {
        error_ = "no cabinet was handed over.";
        return;
    }
    first_ = OpenPart(partPaths.front());
    if (first_ == nullptr) {
        // OpenPart sets error_ itself only for a repeated part; otherwise the library's last code
        // is used, if it has one.
        if (error_.empty()) {
            const int code = decompressor_->last_error(decompressor_);
            error_ = code != MSPACK_ERR_OK ? CabErrorText(code) : "the cabinet cannot be opened.";
        }
        return;
    }
    if ((first_->flags & MSCAB_HDR_PREVCAB) != 0) {
        error_ = "a part of the cabinet set is missing: " + Shown(first_->prevname) + ".";
        return;
    }
    mscabd_cabinet* last = first_;
    std::size_t next = 1;
    // With three paths, next goes from 1 to 3 as two parts are appended. A failed AddNext sets
    // error_, which ends the loop.
    while (IsOpen() && (last->flags & MSCAB_HDR_NEXTCAB) != 0) {
        if (next == partPaths.size()) {
            error_ = "a part of the cabinet set is missing: " + Shown(last->nextname) + ".";
            return;
        }
        if (AddNext(last, partPaths[next++])) {
            last = last->nextcab;
        }
    }
    if (IsOpen() && next != partPaths.size()) {
        error_ = "the cabinet set was given a part that its cabinets do not name.";
    }
}

CabSet::~CabSet() {
    if (first_ != nullptr) {
        decompressor_->close(decompressor_, first_); // closes every merged part
    }
}

mscabd_cabinet* CabSet::OpenPart(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return nullptr;
    }
    // Device and inode identify the file itself, so a part repeated through a link or another
    // spelling of its path is also caught.
    for (const auto& [device, inode] : opened_) {
        if (device == status.st_dev && inode == status.st_ino) {
            error_ = "the cabinet set names one of its parts twice.";
            return nullptr;
        }
    }
    // Adding to the end of a deque leaves its existing strings in place, so pointers from earlier
    // c_str calls stay valid.
    paths_.push_back(path);
    mscabd_cabinet* cabinet = decompressor_->open(decompressor_, paths_.back().c_str());
    if (cabinet != nullptr) {
        opened_.emplace_back(status.st_dev, status.st_ino);
    }
    return cabinet;
}

bool CabSet::AddNext(mscabd_cabinet* from, const std::string& path) {
    const std::string shown = Shown(from->nextname);
    mscabd_cabinet* part = OpenPart(path);
    if (part == nullptr) {
        if (error_.empty()) {
            error_ = "a part of the cabinet set cannot be read: " + shown + ".";
        }
        return false;
    }
    if (decompressor_->append(decompressor_, from, part) != MSPACK_ERR_OK) {
        decompressor_->close(decompressor_, part); // not merged: closed on its own
        error_ = "a part of the cabinet set does not fit: " + shown + ".";
        return false;
    }
    return true;
}
