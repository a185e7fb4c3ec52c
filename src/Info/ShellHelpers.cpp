/*
 * Hands work to the desktop and finds two of its folders. A target string becomes a QUrl for Qt's
 * opener, while a properties request goes out as a D-Bus message on a connection the caller may
 * supply. Both folder getters go through one lookup by number, which answers an empty string when
 * no folder is found.
 */
#include "Info/ShellHelpers.h"

#include "platform/FileAttributes.h"

#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

// A path that starts with '/' skips URL parsing, so "/tmp/a#1" keeps its '#' as part of the name
// instead of losing it to a fragment.
QUrl TargetUrl(const QString& target) {
    if (target.startsWith('/')) {
        return QUrl::fromLocalFile(target);
    }
    QUrl url(target, QUrl::TolerantMode);
    if (url.scheme().isEmpty()) {
        // Text without a scheme is a relative path, resolved against the current directory.
        return QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
    }
    return url;
}

QString ConfigHome() {
    // Only an absolute value counts, as the base directory rules say.
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment)) {
        return fromEnvironment;
    }
    return QDir::homePath() + QStringLiteral("/.config");
}

} // namespace

void ShellOpen(const std::string& target) {
    try {
        QDesktopServices::openUrl(TargetUrl(QString::fromStdString(target)));
    } catch (...) {
    }
}

void ShowFileProperties(const std::string& fileName, const QDBusConnection& bus) {
    if (!platform::GetFileAttributes(fileName).valid || !bus.isConnected()) {
        return;
    }
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItemProperties"));
    // The encoded URL is pure ASCII, so the Latin-1 conversion loses nothing.
    const QString uri =
        QString::fromLatin1(QUrl::fromLocalFile(QString::fromStdString(fileName)).toEncoded());
    // The method takes an array of URIs and then a startup id, so even a single file travels as a
    // list.
    request << QStringList{uri} << QString();
    // Sent without waiting for the answer: a missing file manager must not
    // hold the window up.
    bus.send(request);
}

std::string GetSpecialFolder(int csidl) {
    QString folder;
    switch (csidl) {
    case CSIDL_DESKTOP:
        folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        break;
    case CSIDL_STARTUP:
        folder = ConfigHome() + QStringLiteral("/autostart");
        break;
    default:
        break;
    }
    // Stops at one character so that the root stays "/"; "/home/u//" becomes "/home/u".
    while (folder.size() > 1 && folder.endsWith('/')) {
        folder.chop(1);
    }
    return folder.toStdString();
}

std::string GetStartupFolder() {
    return GetSpecialFolder(CSIDL_STARTUP);
}

std::string GetDesktopFolder() {
    return GetSpecialFolder(CSIDL_DESKTOP);
}
