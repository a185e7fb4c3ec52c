#include "Info/InfoFormTexts.h"

#include "platform/FileAttributes.h"

#include <QFile>
#include <QUrl>

#ifndef AUTOUNPACK_INSTALLED_DOC_FOLDER
#define AUTOUNPACK_INSTALLED_DOC_FOLDER "../share/doc/autounpack"
#endif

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

namespace {

bool IsProjectReadme(const std::string& candidate) {
    if (!platform::FileExists(candidate)) {
        return false;
    }
    QFile file(QString::fromStdString(candidate));
    return file.open(QIODevice::ReadOnly) &&
           file.readLine(64).trimmed().startsWith(QByteArray(kProjectReadmeTitle));
}

} // namespace

std::optional<std::string> ProjectDocumentUrl(const std::string& executable) {
    // Only the program's own: beside it (a build or a portable copy) or in an
    // installed program's documentation folder, and opening with its title.
    // A README.md that merely lies near a copy of the program is someone else's.
    const std::string folder = ExecutableFolder(executable);
    for (const std::string& candidate :
         {folder + "README.md", folder + AUTOUNPACK_INSTALLED_DOC_FOLDER "/README.md"}) {
        if (IsProjectReadme(candidate)) {
            return QUrl::fromLocalFile(QString::fromStdString(candidate)).toString().toStdString();
        }
    }
    return std::nullopt;
}
