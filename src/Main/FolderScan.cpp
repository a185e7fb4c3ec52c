// The periodic scan of the target folder: TMainForm's timer handler around
// the look at the folder that the headless watcher shares.
#include "Main/MainForm.h"

#include "Main/ExtractThread.h"
#include "Main/FolderScanPass.h"
#include "ui_MainForm.h"

#include <QTimer>

void TMainForm::TimFindFilesTimer() {
    TimFindFiles->stop();
    TimFindFiles->setInterval(ScanInterval);
    // The count still follows every append; the rows are painted once, at the end.
    ui->LboxTargetFile->setUpdatesEnabled(false);
    const int found = FScan.Run(ui->LblTargetDirPath->text().toStdString(),
                                ui->MenuTargetExt->title().toStdString(), *FTargets);
    // A worker resting because nothing was waiting takes it at once.
    if (found > 0 && FWorker) {
        FWorker->Wake();
    }
    ui->LboxTargetFile->setUpdatesEnabled(true);
    ui->LboxTargetFile->viewport()->update();
    TimFindFiles->start();
}
