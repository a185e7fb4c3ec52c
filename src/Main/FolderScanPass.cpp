#include "Main/FolderScanPass.h"

#include "Main/TargetList.h"
#include "Utils/TreeOperations.h"
#include "platform/FileAttributes.h"

bool TargetFolderExists(const std::string& folder) {
    // The folder itself may be a link to a folder; WalkTree never follows the
    // links inside it.
    return platform::DirectoryExistsFollowingLink(folder);
}

namespace {

// A name added this soon after the listing began could leave the folder's
// times as they were: the file system's clock moves in steps, and a network
// file system's clock may be another machine's.
constexpr std::int64_t SettledNs = 1'000'000'000;

} // namespace

int TFolderScan::Run(const std::string& folder, const std::string& kindsCaption,
                     TTargetList& targets, const std::function<void()>& beforeFirstAppend) {
    const std::optional<platform::FolderStamp> stamp = platform::FolderStampOf(folder);
    if (!stamp) {
        FListing.reset();
        return 0;
    }
    if (Unchanged(*stamp, folder, kindsCaption, targets)) {
        return 0;
    }
    const std::int64_t wallStartNs = platform::WallClockNs();
    const auto startedAt = std::chrono::steady_clock::now();
    FKindsCaption = &kindsCaption;
    FTargets = &targets;
    FBeforeFirstAppend = &beforeFirstAppend;
    FAppended = 0;
    using namespace std::placeholders;
    WalkTree(folder, 0, std::bind(&TFolderScan::FileFound, this, _1, _2, _3),
             std::bind(&TFolderScan::DirFound, this, _1, _2, _3, _4));
    FKindsCaption = nullptr;
    FTargets = nullptr;
    FBeforeFirstAppend = nullptr;
    FListing =
        TListing{*stamp, folder, kindsCaption, &targets, targets.Count(), wallStartNs, startedAt};
    return FAppended;
}

bool TFolderScan::Unchanged(const platform::FolderStamp& stamp, const std::string& folder,
                            const std::string& kindsCaption, const TTargetList& targets) const {
    if (!FListing) {
        return false;
    }
    const TListing& last = *FListing;
    // Entries that left the list are taken again if they are still there.
    return last.stamp == stamp && last.folder == folder && last.kindsCaption == kindsCaption &&
           last.targets == &targets && targets.Count() >= last.count &&
           stamp.modifiedNs + SettledNs <= last.wallStartNs &&
           stamp.changedNs + SettledNs <= last.wallStartNs &&
           std::chrono::steady_clock::now() - last.startedAt < RelistEvery;
}

void TFolderScan::DirFound(const std::string& /*path*/, int /*depth*/, bool& skip, bool& /*stop*/) {
    skip = true;
}

void TFolderScan::FileFound(const std::string& path, int /*depth*/, bool& /*stop*/) {
    if (FKindsFilter.Accepts(*FKindsCaption, path) && FTargets->IndexOfPath(path) < 0) {
        if (FAppended == 0 && *FBeforeFirstAppend) {
            (*FBeforeFirstAppend)();
        }
        FTargets->Append(path, tsWaiting);
        ++FAppended;
    }
}
