#include "Info/InfoFormTexts.h"

#include "platform/FileAttributes.h"

#include <QFile>
#include <QUrl>

std::string ExecutableFileName(const std::string& executable) {
    return executable.substr(executable.rfind('/') + 1);
}

std::string ExecutableFolder(const std::string& executable) {
    const auto slash = executable.rfind('/');
    return slash == std::string::npos ? std::string() : executable.substr(0, slash + 1);
}

std::string ShortcutName(const std::string& executable) {
    const std::string name = ExecutableFileName(executable);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::optional<std::string> ProjectDocumentUrl(const std::string& executable) {
    // Only the program's own: installed beside it, and opening with its title.
    // A README.md that merely lies near a copy of the program is someone else's.
    const std::string candidate = ExecutableFolder(executable) + "README.md";
    if (!platform::FileExists(candidate)) {
        return std::nullopt;
    }
    QFile file(QString::fromStdString(candidate));
    if (!file.open(QIODevice::ReadOnly) ||
        !file.readLine(64).trimmed().startsWith(QByteArray(kProjectReadmeTitle))) {
        return std::nullopt;
    }
    return QUrl::fromLocalFile(QString::fromStdString(candidate)).toString().toStdString();
}
