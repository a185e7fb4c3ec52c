// The two user settings, kept in the controls that show them, read from and
// written to the settings file beside the executable.
#include "Main/MainForm.h"

#include "Info/ErrorMessage.h"
#include "platform/FileOperations.h"
#include "platform/ProfileFile.h"
#include "platform/SystemPaths.h"
#include "ui_MainForm.h"

std::string TMainForm::SettingsFilePath() {
    std::string path = platform::ExecutablePath();
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        path.erase(dot);
    }
    return path + ".ini";
}

void TMainForm::ReadSettings() {
    const platform::ProfileFile settings(SettingsFilePath());
    const std::string section = objectName().toStdString();
    QLabel* folder = ui->LblTargetDirPath;
    folder->setText(QString::fromStdString(settings.ReadString(
        section, folder->objectName().toStdString(), folder->text().toStdString())));
    for (QAction* kind : {ui->MenuZip, ui->MenuLzh, ui->MenuCab}) {
        kind->setChecked(settings.ReadInteger(section, kind->objectName().toStdString(),
                                              kind->isChecked() ? 1 : 0) != 0);
    }
}

void TMainForm::WriteSettings() {
    platform::ProfileFile settings(SettingsFilePath());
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
