// LboxTargetFile, the view of the target list: a row count over the list,
// painted by the delegate, keeping its first visible row across changes.
#include "Main/MainForm.h"

#include "Main/TargetItemDelegate.h"
#include "Main/TargetList.h"
#include "Main/TargetListModel.h"
#include "ui_MainForm.h"

#include <QScrollBar>

void TMainForm::SetUpView() {
    FTargetModel->SetList(FTargets.get());
    ui->LboxTargetFile->setModel(FTargetModel);
    // Qt paints the view through its window's back buffer already; the
    // delegate fills each row, the view the space below the last one.
    ui->LboxTargetFile->setItemDelegate(new TTargetItemDelegate(FTargetModel, this));
}

void TMainForm::TargetsChange(TTargetList& sender) {
    // Scrolling is per row, so the scroll bar's value is the first visible row.
    QScrollBar* rows = ui->LboxTargetFile->verticalScrollBar();
    const int topRow = rows->value();
    FTargetModel->SetCount(sender.Count());
    if (rows->value() != topRow) {
        rows->setValue(topRow);
    }
    // Every row is repainted, as a list box does when given its count.
    ui->LboxTargetFile->viewport()->update();
    ShowStatus();
}
