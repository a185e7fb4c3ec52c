#include "Info/InfoFormTexts.h"

#include "platform/FileAttributes.h"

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
    std::string folder = ExecutableFolder(executable);
    for (int level = 0; level < 3 && !folder.empty(); ++level) {
        const std::string candidate = folder + "README.md";
        if (platform::FileExists(candidate)) {
            return QUrl::fromLocalFile(QString::fromStdString(candidate)).toString().toStdString();
        }
        // One folder up: drop the last name and keep its '/'.
        folder.pop_back();
        const auto slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    }
    return std::nullopt;
}
