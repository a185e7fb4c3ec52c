// The two user settings, kept in the controls that show them, read from and
// written to the settings file (beside the executable, or in the user's
// configuration folder: see SettingsFilePathOf).
#include "Main/MainForm.h"

#include "Info/ErrorMessage.h"
#include "Main/WatchSettings.h"
#include "platform/FileOperations.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramFiles.h"
#include "platform/SystemPaths.h"
#include "ui_MainForm.h"

std::string TMainForm::SettingsFilePath() {
    return SettingsFilePathOf(platform::ExecutablePath());
}

void TMainForm::ReadSettings() {
    // What the controls show now is what a missing value leaves.
    TWatchSettings shown;
    shown.TargetDirPath = ui->LblTargetDirPath->text().toStdString();
    shown.Zip = ui->MenuZip->isChecked();
    shown.Lzh = ui->MenuLzh->isChecked();
    shown.Cab = ui->MenuCab->isChecked();
    const TWatchSettings read = ReadWatchSettings(SettingsFilePath(), shown);
    ui->LblTargetDirPath->setText(QString::fromStdString(read.TargetDirPath));
    ui->MenuZip->setChecked(read.Zip);
    ui->MenuLzh->setChecked(read.Lzh);
    ui->MenuCab->setChecked(read.Cab);
}

void TMainForm::WriteSettings() {
    const std::string path = SettingsFilePath();
    // The first save in the user's configuration folder makes the folder;
    // a failure shows below, as the write's.
    platform::MakeParentFolder(path);
    platform::ProfileFile settings(path);
    const std::string section = objectName().toStdString();
    const std::pair<QObject*, std::string> values[] = {
        {ui->LblTargetDirPath, ui->LblTargetDirPath->text().toStdString()},
        {ui->MenuZip, ui->MenuZip->isChecked() ? "1" : "0"},
        {ui->MenuLzh, ui->MenuLzh->isChecked() ? "1" : "0"},
        {ui->MenuCab, ui->MenuCab->isChecked() ? "1" : "0"},
    };
    for (const auto& [control, value] : values) {
        if (!settings.WriteString(section, control->objectName().toStdString(), value)) {
            // The values after a failed one are not tried.
            const std::string reason = platform::LastErrorText();
            ShowErrorMessage("The settings could not be saved to " + settings.path() +
                             (reason.empty() ? "." : ": " + reason + "."));
            return;
        }
    }
}
