#include "CabSet.h"

#include "CabErrors.h"
#include "ReportText.h"

#include <dirent.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>

namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A set names its parts as DOS file names, maybe with a folder before them:
// only the last component counts, so a name can never lead out of the folder.
std::string PartName(const char* stored) {
    std::string name = stored != nullptr ? stored : "";
    const auto separator = name.find_last_of("/\\");
    if (separator != std::string::npos) {
        name.erase(0, separator + 1);
    }
    if (name == "." || name == "..") {
        name.clear();
    }
    return name;
}

bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// The part's path in folder: the name as stored, else the one entry whose
// name matches it without regard to case, as DOS names do.
std::string FindPart(const std::string& folder, const std::string& name) {
    if (name.empty()) {
        return "";
    }
    const std::string exact = folder + "/" + name;
    if (IsRegularFile(exact)) {
        return exact;
    }
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) {
        return "";
    }
    while (const dirent* entry = readdir(dir.get())) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            const std::string path = folder + "/" + entry->d_name;
            if (IsRegularFile(path)) {
                return path;
            }
        }
    }
    return "";
}

} // namespace

CabSet::CabSet(mscab_decompressor* decompressor, const std::string& cabinetPath)
    : decompressor_(decompressor), folder_(FolderOf(cabinetPath)) {
    first_ = OpenPart(cabinetPath);
    if (first_ == nullptr) {
        if (error_.empty()) {
            const int code = decompressor_->last_error(decompressor_);
            error_ = code != MSPACK_ERR_OK ? CabErrorText(code) : "the cabinet cannot be opened.";
        }
        return;
    }
    mscabd_cabinet* last = first_;
    while (IsOpen() && (first_->flags & MSCAB_HDR_PREVCAB) != 0) {
        AddPart(first_, true);
    }
    while (IsOpen() && (last->flags & MSCAB_HDR_NEXTCAB) != 0) {
        if (AddPart(last, false)) {
            last = last->nextcab;
        }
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
    for (const auto& [device, inode] : opened_) {
        if (device == status.st_dev && inode == status.st_ino) {
            error_ = "the cabinet set names one of its parts twice.";
            return nullptr;
        }
    }
    paths_.push_back(path);
    mscabd_cabinet* cabinet = decompressor_->open(decompressor_, paths_.back().c_str());
    if (cabinet != nullptr) {
        opened_.emplace_back(status.st_dev, status.st_ino);
    }
    return cabinet;
}

bool CabSet::AddPart(mscabd_cabinet* from, bool previous) {
    const char* stored = previous ? from->prevname : from->nextname;
    const std::string name = PartName(stored);
    const std::string path = FindPart(folder_, name);
    // The name comes from the cabinet: no control character reaches the report.
    const std::string shown = WithoutControlCharacters(stored != nullptr ? stored : "");
    if (path.empty()) {
        error_ = "a part of the cabinet set is missing: " + shown + ".";
        return false;
    }
    mscabd_cabinet* part = OpenPart(path);
    if (part == nullptr) {
        if (error_.empty()) {
            error_ = "a part of the cabinet set cannot be read: " + shown + ".";
        }
        return false;
    }
    const int result = previous ? decompressor_->prepend(decompressor_, from, part)
                                : decompressor_->append(decompressor_, from, part);
    if (result != MSPACK_ERR_OK) {
        decompressor_->close(decompressor_, part); // not merged: closed on its own
        error_ = "a part of the cabinet set does not fit: " + shown + ".";
        return false;
    }
    if (previous) {
        first_ = part;
    }
    return true;
}
