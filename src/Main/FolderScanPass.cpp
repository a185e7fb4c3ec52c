#include "Main/FolderScanPass.h"

#include "Main/TargetList.h"
#include "Utils/TreeOperations.h"
#include "platform/FileAttributes.h"

bool TargetFolderExists(const std::string& folder) {
    // The folder itself may be a link to a folder; WalkTree never follows the
    // links inside it.
    return platform::DirectoryExistsFollowingLink(folder);
}

void TFolderScan::Run(const std::string& folder, const std::string& kindsCaption,
                      TTargetList& targets) {
    if (!TargetFolderExists(folder)) {
        return;
    }
    FKindsCaption = &kindsCaption;
    FTargets = &targets;
    using namespace std::placeholders;
    WalkTree(folder, 0, std::bind(&TFolderScan::FileFound, this, _1, _2, _3),
             std::bind(&TFolderScan::DirFound, this, _1, _2, _3, _4));
    FKindsCaption = nullptr;
    FTargets = nullptr;
}

void TFolderScan::DirFound(const std::string& /*path*/, int /*depth*/, bool& skip, bool& /*stop*/) {
    skip = true;
}

void TFolderScan::FileFound(const std::string& path, int /*depth*/, bool& /*stop*/) {
    if (FKindsFilter.Accepts(*FKindsCaption, path) && FTargets->IndexOfPath(path) < 0) {
        FTargets->Append(path, tsWaiting);
    }
}
