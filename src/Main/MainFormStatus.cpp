// StatusBar1: what the window is doing and why. While an archive is
// unpacked, its name and how far the helper has come; while the mouse rests
// on a failed row, or one is selected, that archive's last reason.
#include "Main/MainForm.h"

#include "Main/ExtractThread.h"
#include "Main/FailureReason.h"
#include "Main/HelperProgress.h"
#include "Main/StatusText.h"
#include "Main/TargetList.h"
#include "ui_MainForm.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

namespace {

// The progress is read this often while an archive is unpacked.
constexpr int kProgressInterval = 250;

} // namespace

void TMainForm::SetUpStatus() {
    FStatusText = new QLabel(ui->StatusBar1);
    FStatusText->setObjectName(QStringLiteral("StatusText"));
    FStatusText->setTextFormat(Qt::PlainText);
    // A long reason is cut at the bar's edge; it never widens the window.
    FStatusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui->StatusBar1->addWidget(FStatusText, 1);
    FProgressTimer = new QTimer(this);
    FProgressTimer->setInterval(kProgressInterval);
    connect(FProgressTimer, &QTimer::timeout, this, [this] {
        FProgressText = UnpackingText(FUnpacking, ReadUnpackProgress());
        ShowStatus();
    });

    QWidget* rows = ui->LboxTargetFile->viewport();
    rows->setMouseTracking(true);
    rows->installEventFilter(this);
    connect(ui->LboxTargetFile->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ShowStatus(); });

    FWorker->OnClaimed = [this](const std::string& path) {
        FUnpacking = path;
        ClearUnpackProgress();
        FProgressText = UnpackingText(FUnpacking, std::nullopt);
        FProgressTimer->start();
        ShowStatus();
    };
    FWorker->OnAttempt = [this](const std::string& path, TargetState outcome,
                                const std::string& report) {
        if (outcome == tsFailed) {
            FReasons[path] = FailureReason(report);
        } else {
            FReasons.erase(path);
        }
        // A step placed earlier may end while the next archive is unpacked.
        if (path == FUnpacking) {
            FUnpacking.clear();
            FProgressText.clear();
            FProgressTimer->stop();
        }
        ShowStatus();
    };
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->LboxTargetFile->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const auto* move = static_cast<QMouseEvent*>(event);
            FHoveredRow = ui->LboxTargetFile->indexAt(move->position().toPoint()).row();
            ShowStatus();
        } else if (event->type() == QEvent::Leave) {
            FHoveredRow = -1;
            ShowStatus();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

const std::string* TMainForm::ReasonAt(int row) const {
    if (row < 0 || row >= FTargets->Count() || FTargets->State(row) != tsFailed) {
        return nullptr;
    }
    const auto known = FReasons.find(FTargets->Path(row));
    return known == FReasons.end() ? nullptr : &known->second;
}

void TMainForm::ShowStatus() {
    if (FStatusText == nullptr || !FTargets) {
        return;
    }
    const std::string* reason = ReasonAt(FHoveredRow);
    if (reason == nullptr) {
        // One row at a time can be selected; the current one may be unselected.
        const QModelIndexList selected = ui->LboxTargetFile->selectionModel()->selectedRows();
        reason = selected.isEmpty() ? nullptr : ReasonAt(selected.front().row());
    }
    const QString text = QString::fromStdString(reason ? FailedText(*reason) : FProgressText);
    if (FStatusText->text() != text) {
        FStatusText->setText(text);
    }
}
