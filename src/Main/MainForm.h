#pragma once

#include "Main/FolderScanPass.h"

#include <QMainWindow>
#include <memory>
#include <string>
#include <unordered_map>

class QAction;
class QLabel;
class QTimer;
class TExtractThread;
class TTargetList;
class TTargetListModel;

namespace Ui {
class MainForm;
}

// The program's only main window. It owns the target list, the scan timer and
// the worker for its whole life; the two user settings (target folder and
// archive kinds) live in the controls that show them.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override; // runs FormDestroy

    // Handlers, public like the components they belong to.
    void BtnStartClick();
    void BtnStart2Click();
    void BtnStopClick();
    void MenuCabClick(QAction* sender);
    void FileExitClick();
    void MenuVersionClick();
    void TimFindFilesTimer();

    TTargetList& Targets() { return *FTargets; }
    // The settings file of this executable (see SettingsFilePathOf).
    static std::string SettingsFilePath();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void ReadSettings();
    void WriteSettings();
    void SetUpView();
    void TargetsChange(TTargetList& sender);
    void SetUpStatus();
    void ShowStatus();
    const std::string* ReasonAt(int row) const;

    std::unique_ptr<Ui::MainForm> ui;
    QTimer* TimFindFiles;
    TTargetListModel* FTargetModel;
    std::unique_ptr<TTargetList> FTargets;
    std::unique_ptr<TExtractThread> FWorker;
    TFolderScan FScan;
    // The status bar's text and what it is made from.
    QLabel* FStatusText = nullptr;
    QTimer* FProgressTimer = nullptr;
    std::string FUnpacking; // the archive claimed last, until its attempt ends
    std::string FProgressText;
    std::unordered_map<std::string, std::string> FReasons; // the last reason of each failed archive
    int FHoveredRow = -1;
};
