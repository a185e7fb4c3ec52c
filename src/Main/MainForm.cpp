/*
 * Builds the main window and governs the life of the target list, the scan timer and the worker.
 * The constructor wires the controls, then FormCreate loads the settings and makes the list before
 * the worker that is given it. The start and stop buttons switch timer and worker together, and
 * FormDestroy ends the worker before freeing the list.
 */
#include "Main/MainForm.h"

#include "Info/FormCaption.h"
#include "Info/InfoForm.h"
#include "Main/CrashRecovery.h"
#include "Main/ExtractThread.h"
#include "Main/TargetList.h"
#include "Main/TargetListModel.h"
#include "Utils/FolderPicker.h"
#include "ui_MainForm.h"

#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QTimer>

namespace {

// The client area the window was designed for, below its menu bar.
constexpr int kClientWidth = 401;
constexpr int kClientHeight = 257;
constexpr int kLeft = 192;
constexpr int kTop = 107;

QFont WindowFont() {
    QFont font;
    // The gothic face the window was drawn with, else a CJK monospace one.
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("VL Gothic"),
                      QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("monospace")});
    font.setPixelSize(13);
    return font;
}

} // namespace

// Kept outside the unnamed namespace because Q_INIT_RESOURCE declares an external function and
// cannot be used within a namespace.
static void InitResources() {
    Q_INIT_RESOURCE(autounpack);
    Q_INIT_RESOURCE(InfoForm); // the application icon
}

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainForm>()), TimFindFiles(new QTimer(this)),
      FTargetModel(new TTargetListModel(this)) {
    InitResources();
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/AppIcon.png")));
    setFont(WindowFont());
    ui->MainMenu->setFont(QFont()); // menus keep the desktop's menu font
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    // The window's height includes the menu bar, so its hint is added: a bar of 22 pixels gives
    // 257 + 22 = 279. The menu font is set earlier because the hint depends on it.
    resize(kClientWidth, kClientHeight + ui->MainMenu->sizeHint().height());
    move(kLeft, kTop);

    TimFindFiles->setObjectName(QStringLiteral("TimFindFiles"));
    TimFindFiles->setInterval(FirstScanInterval);

    connect(ui->BtnStart, &QPushButton::clicked, this, &TMainForm::BtnStartClick);
    connect(ui->BtnStart2, &QPushButton::clicked, this, &TMainForm::BtnStart2Click);
    connect(ui->BtnStop, &QPushButton::clicked, this, &TMainForm::BtnStopClick);
    for (QAction* kind : {ui->MenuZip, ui->MenuLzh, ui->MenuCab}) {
        // Captures kind by value, so each action passes itself as the sender.
        connect(kind, &QAction::triggered, this, [this, kind] { MenuCabClick(kind); });
    }
    connect(ui->FileExit, &QAction::triggered, this, &TMainForm::FileExitClick);
    connect(ui->MenuVersion, &QAction::triggered, this, &TMainForm::MenuVersionClick);
    connect(TimFindFiles, &QTimer::timeout, this, &TMainForm::TimFindFilesTimer);

    FormCreate();
}

TMainForm::~TMainForm() {
    FormDestroy();
}

void TMainForm::FormCreate() {
    SetFormCaption(this);
    ReadSettings();
    // Needs the folder that ReadSettings has just put in the label, and runs before there is a
    // worker to unpack anything.
    RecoverAfterCrash(ui->LblTargetDirPath->text().toStdString());
    FTargets = std::make_unique<TTargetList>();
    FTargets->OnChange = [this](TTargetList& sender) { TargetsChange(sender); };
    // Setting a check mark from code does not emit triggered, so the caption is built here by
    // hand. The action passed serves only to find its menu.
    MenuCabClick(ui->MenuZip);
    SetUpView();
    FWorker = std::make_unique<TExtractThread>(*FTargets);
    FWorker->OnListPause = [this] { ui->LboxTargetFile->viewport()->repaint(); };
    SetUpStatus();
}

void TMainForm::FormDestroy() {
    // Termination is requested before a paused worker is resumed, so it wakes with the request
    // already made.
    FWorker->Terminate();
    if (FWorker->Paused()) {
        FWorker->Resume();
    }
    // The pass under way finishes: its steps keep running here meanwhile.
    FWorker->WaitFor();
    FWorker.reset();
    FProgressTimer->stop();
    // The model lets go of the list before the list is freed.
    FTargetModel->SetList(nullptr);
    FTargets.reset();
    WriteSettings();
}

void TMainForm::BtnStartClick() {
    TimFindFiles->start();
    // Asked for before Resume, so the request is in place when the worker goes on.
    FWorker->RetryFailedAtOnce();
    FWorker->Resume();
    ui->BtnStart->setEnabled(false);
    ui->BtnStart2->setEnabled(false);
    ui->BtnStop->setEnabled(true);
}

void TMainForm::BtnStart2Click() {
    std::string chosen;
    // A cancelled dialog leaves the folder, the timer and the worker as they were.
    if (!SelectFolder(this, "フォルダ選択", ui->LblTargetDirPath->text().toStdString(), chosen)) {
        return;
    }
    // The label is where the folder is stored: the scan reads it from there, so it is set before
    // starting.
    ui->LblTargetDirPath->setText(QString::fromStdString(chosen));
    BtnStartClick();
}

void TMainForm::BtnStopClick() {
    FWorker->Pause();
    TimFindFiles->stop();
    ui->BtnStart->setEnabled(true);
    ui->BtnStart2->setEnabled(true);
    ui->BtnStop->setEnabled(false);
}

void TMainForm::MenuCabClick(QAction* sender) {
    QMenu* parentMenu = nullptr;
    // An action can be attached to other objects besides menus; the first menu found is taken.
    for (QObject* holder : sender->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(holder)) {
            parentMenu = menu;
            break;
        }
    }
    if (parentMenu == nullptr) {
        return;
    }
    QString kinds;
    for (const QAction* child : parentMenu->actions()) {
        if (child->isChecked()) {
            kinds += child->text() + ';';
        }
    }
    // The title doubles as the filter the folder scan reads. Checked items with the texts A and B
    // give "[A;B;]", and none checked gives "[]".
    parentMenu->setTitle('[' + kinds + ']');
}

void TMainForm::FileExitClick() {
    close();
}

void TMainForm::MenuVersionClick() {
    ShowInfoForm();
}
