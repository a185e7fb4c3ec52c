#include "Utils/FolderPicker.h"

#include <QFileDialog>

bool SelectFolder(QWidget* owner, const std::string& title, const std::string& initialFolder,
                  std::string& chosenFolder) {
    chosenFolder.clear();
    QFileDialog dialog(owner, QString::fromStdString(title), QString::fromStdString(initialFolder));
    dialog.setFileMode(QFileDialog::Directory);
    // Qt's own dialog: the same on every desktop, and it runs without one in tests.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return false;
    }
    chosenFolder = chosen.front().toStdString();
    return true;
}
