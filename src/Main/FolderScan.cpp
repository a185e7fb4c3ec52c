// The periodic scan of the target folder: TMainForm's timer handler and the
// two handlers it gives to WalkTree.
#include "Main/MainForm.h"

#include "Main/TargetList.h"
#include "Utils/TreeOperations.h"
#include "platform/FileAttributes.h"
#include "ui_MainForm.h"

#include <QTimer>

namespace {

constexpr int kScanInterval = 1000;

} // namespace

void TMainForm::TimFindFilesTimer() {
    TimFindFiles->stop();
    TimFindFiles->setInterval(kScanInterval);
    const std::string folder = ui->LblTargetDirPath->text().toStdString();
    // The folder itself may be a link to a folder; WalkTree never follows
    // the links inside it.
    if (platform::DirectoryExistsFollowingLink(folder)) {
        // The count still follows every append; the rows are painted once, at the end.
        ui->LboxTargetFile->setUpdatesEnabled(false);
        using namespace std::placeholders;
        WalkTree(folder, 0, std::bind(&TMainForm::FileFound, this, _1, _2, _3),
                 std::bind(&TMainForm::DirFound, this, _1, _2, _3, _4));
        ui->LboxTargetFile->setUpdatesEnabled(true);
        ui->LboxTargetFile->viewport()->update();
    }
    TimFindFiles->start();
}

void TMainForm::DirFound(const std::string& /*path*/, int /*depth*/, bool& skip, bool& /*stop*/) {
    skip = true;
}

void TMainForm::FileFound(const std::string& path, int /*depth*/, bool& /*stop*/) {
    if (FKindsFilter.Accepts(ui->MenuTargetExt->title().toStdString(), path) &&
        FTargets->IndexOfPath(path) < 0) {
        FTargets->Append(path, tsWaiting);
    }
}
