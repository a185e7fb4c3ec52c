/*
 * Builds the text of a desktop entry and writes it as an executable .desktop file. CreateShortcut
 * asks the platform for the running executable's path, and DesktopEntryText turns that path into
 * the Exec and Path lines. Failures of the writing steps leave as EShortcutError with the
 * platform's error text.
 */
#include "Info/Shortcut.h"

#include "platform/FileMode.h"
#include "platform/FileOperations.h"
#include "platform/ReplaceFile.h"
#include "platform/SystemPaths.h"

namespace {

constexpr const char* kShortcutArguments = "/starup";

// A value of a desktop entry: backslashes and control characters escaped, a
// leading blank kept.
std::string EscapedValue(const std::string& value) {
    std::string escaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case ' ':
            // Only the first blank needs the escape, since whatever follows it is no longer
            // leading: two blanks and "a" become "\s a".
            escaped += i == 0 ? "\\s" : " ";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// "/opt/x/tool" gives "/opt/x", "/tool" gives "/", and a bare "tool" gives ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string QuoteExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
        // Checked after the character is appended, so "50%" becomes "50%%"; a single % would start
        // a field code in an Exec line.
        if (c == '%') {
            quoted += '%';
        }
    }
    return quoted + "\"";
}

// Exec carries two layers: the argument quoting goes on first, the value escaping over it, and a
// reader undoes them in reverse. A path /opt/a$b is quoted as "/opt/a\$b" and stands in the file
// as "/opt/a\\$b".
std::string DesktopEntryText(const std::string& name, const std::string& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           EscapedValue(name) +
           "\n"
           "Exec=" +
           EscapedValue(QuoteExecArgument(executable) + " " + kShortcutArguments) +
           "\n"
           "Path=" +
           EscapedValue(FolderOf(executable)) +
           "\n"
           // The installed icon, found by name in the icon theme.
           "Icon=autounpack\n";
}

void CreateShortcut(const std::string& folder, const std::string& name) {
    // Without this check an empty folder would give "/<name>.desktop", a file in the root.
    if (folder.empty()) {
        throw EShortcutError("Cannot create the shortcut " + name +
                             ".desktop: the desktop does not name the folder for it");
    }
    std::string base = folder;
    if (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    // The root is the one base that still ends in '/', so it is dropped here to avoid a double
    // slash.
    const std::string path = (base == "/" ? "" : base) + "/" + name + ".desktop";
    const std::string text = DesktopEntryText(name, platform::ExecutablePath());
    // The content must exist before its mode can be set; when only the second step fails, the
    // written file stays and the exception is still thrown.
    if (!platform::ReplaceFileContent(path, text) || !platform::MakeExecutable(path)) {
        throw EShortcutError("Cannot create the shortcut " + path + ": " +
                             platform::LastErrorText());
    }
}
