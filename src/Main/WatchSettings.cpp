/*
 * Works out an executable's settings file path, reads the folder and kind checks from such a file
 * over given defaults, and maps kind names to the boolean fields. SelectKind and KindsCaption
 * share the table from Kinds, so names accepted and names written agree. Nothing is kept between
 * calls.
 */
#include "Main/WatchSettings.h"

#include "Main/FileNameText.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramFiles.h"

#include <array>
#include <utility>

namespace {

// The kinds in menu order, each with its setting.
std::array<std::pair<const char*, bool TWatchSettings::*>, 3> Kinds() {
    return {{{".zip", &TWatchSettings::Zip},
             {".lzh", &TWatchSettings::Lzh},
             {".cab", &TWatchSettings::Cab}}};
}

} // namespace

std::string SettingsFilePathOf(const std::string& executable) {
    return platform::ProgramFilePath(executable, ChangeFileExt(executable, ".ini"),
                                     platform::UserFolder::Config);
}

TWatchSettings ReadWatchSettings(const std::string& file, const TWatchSettings& defaults) {
    const platform::ProfileFile settings(file);
    TWatchSettings read;
    read.TargetDirPath =
        settings.ReadString(SettingsSection, TargetDirPathKey, defaults.TargetDirPath);
    const std::pair<const char*, bool TWatchSettings::*> checks[] = {
        {ZipKey, &TWatchSettings::Zip},
        {LzhKey, &TWatchSettings::Lzh},
        {CabKey, &TWatchSettings::Cab},
    };
    // In this order, as the window reads them.
    for (const auto& [key, checked] : checks) {
        // Any nonzero number counts as checked, so 2 turns a kind on just as 1 does.
        read.*checked = settings.ReadInteger(SettingsSection, key, defaults.*checked ? 1 : 0) != 0;
    }
    return read;
}

bool SelectKind(TWatchSettings& settings, const std::string& kind) {
    const std::string upper = UpperCaseText(kind);
    for (const auto& [name, checked] : Kinds()) {
        // Both sides are upper-cased, so ".Zip" matches; the dot is part of the name, so "zip"
        // does not.
        if (upper == UpperCaseText(name)) {
            // The other kinds keep their values; a caller that wants only the named ones clears
            // all three first.
            settings.*checked = true;
            return true;
        }
    }
    return false;
}

std::string KindsCaption(const TWatchSettings& settings) {
    std::string caption = "[";
    for (const auto& [name, checked] : Kinds()) {
        if (settings.*checked) {
            caption += name;
            caption += ';';
        }
    }
    return caption + "]";
}
