/*
 * Builds a window title from the running executable's title and version and the form's object
 * name; without a version, "Ver." stays with nothing after it.
 */
#include "Info/FormCaption.h"

#include "Info/ApplicationTitle.h"
#include "Info/FileVersion.h"
#include "platform/SystemPaths.h"

#include <QWidget>

void SetFormCaption(QWidget* form) {
    const std::string version = GetFileVersion(platform::ExecutablePath());
    form->setWindowTitle(QString::fromStdString(ApplicationTitle()) + " Ver." +
                         QString::fromStdString(version) + " - " + form->objectName());
}
