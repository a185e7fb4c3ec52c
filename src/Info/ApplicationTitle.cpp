#include "Info/ApplicationTitle.h"

#include "platform/SystemPaths.h"

#include <QString>

std::string ApplicationTitleOf(const std::string& fileName) {
    std::string name = fileName.substr(fileName.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    const QString title = QString::fromStdString(name);
    if (title.isEmpty()) {
        return {};
    }
    // Executable names are lower case here, so the first character is raised
    // to give the title its capital; it stays whole also outside the BMP.
    const qsizetype firstLength = title.front().isHighSurrogate() && title.size() > 1 ? 2 : 1;
    return (title.left(firstLength).toUpper() + title.mid(firstLength).toLower()).toStdString();
}

std::string ApplicationTitle() {
    return ApplicationTitleOf(platform::ExecutablePath());
}
