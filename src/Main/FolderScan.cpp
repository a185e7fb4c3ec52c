// The periodic scan of the target folder: TMainForm's timer handler around
// the look at the folder that the headless watcher shares.
#include "Main/MainForm.h"

#include "Main/FolderScanPass.h"
#include "ui_MainForm.h"

#include <QTimer>

void TMainForm::TimFindFilesTimer() {
    TimFindFiles->stop();
    TimFindFiles->setInterval(ScanInterval);
    // The count still follows every append; the rows are painted once, at the end.
    ui->LboxTargetFile->setUpdatesEnabled(false);
    FScan.Run(ui->LblTargetDirPath->text().toStdString(), ui->MenuTargetExt->title().toStdString(),
              *FTargets);
    ui->LboxTargetFile->setUpdatesEnabled(true);
    ui->LboxTargetFile->viewport()->update();
    TimFindFiles->start();
}
