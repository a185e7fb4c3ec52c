// The periodic scan of the target folder: TMainForm's timer handler around
// the look at the folder that the headless watcher shares.
#include "Main/MainForm.h"

#include "Main/ExtractThread.h"
#include "Main/FolderScanPass.h"
#include "ui_MainForm.h"

#include <QListView>
#include <QTimer>

void TMainForm::TimFindFilesTimer() {
    TimFindFiles->stop();
    TimFindFiles->setInterval(ScanInterval);
    // The count still follows every append; the rows are painted once, at the
    // end. A look that appends nothing paints nothing: it comes every second.
    QListView* list = ui->LboxTargetFile;
    const int found = FScan.Run(ui->LblTargetDirPath->text().toStdString(),
                                ui->MenuTargetExt->title().toStdString(), *FTargets,
                                [list] { list->setUpdatesEnabled(false); });
    if (found > 0) {
        list->setUpdatesEnabled(true);
        list->viewport()->update();
        // A worker resting because nothing was waiting takes it at once.
        if (FWorker) {
            FWorker->Wake();
        }
    }
    TimFindFiles->start();
}
