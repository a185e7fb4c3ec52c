#pragma once

#include <QDBusConnection>
#include <string>

// Special folders, by the numbers the shell gives them.
inline constexpr int CSIDL_DESKTOP = 0;
inline constexpr int CSIDL_STARTUP = 7;

// Opens a file, a folder, a web address or a "mailto:" address with the
// desktop's default handler. Failures are dropped: the desktop may say why.
void ShellOpen(const std::string& target);

// Asks the desktop's file manager to show the item's properties. Nothing
// happens for a path that does not exist or when no file manager answers.
void ShowFileProperties(const std::string& fileName,
                        const QDBusConnection& bus = QDBusConnection::sessionBus());

// The folder's path without a trailing '/', or "" for a number it does not know.
std::string GetSpecialFolder(int csidl);
// $XDG_CONFIG_HOME/autostart, by default ~/.config/autostart: what the
// desktop starts when the user logs in.
std::string GetStartupFolder();
// The user's desktop folder (XDG_DESKTOP_DIR, by default ~/Desktop).
std::string GetDesktopFolder();
