#pragma once

#include <string>

// The two user settings as the window's settings file holds them: the target
// folder and the archive kinds, in the window's menu order.
struct TWatchSettings {
    std::string TargetDirPath = "/";
    bool Zip = true;
    bool Lzh = false;
    bool Cab = false;
};

// Where they are kept: the section is the window's object name, each key the
// name of the control that shows the value.
inline constexpr const char* SettingsSection = "MainForm";
inline constexpr const char* TargetDirPathKey = "LblTargetDirPath";
inline constexpr const char* ZipKey = "MenuZip";
inline constexpr const char* LzhKey = "MenuLzh";
inline constexpr const char* CabKey = "MenuCab";

// The settings file of an executable: its path with the extension replaced by
// ".ini" when it keeps its files beside itself, else the file of that name in
// $XDG_CONFIG_HOME/autounpack/ (an installed program, or a folder the user may
// not write).
std::string SettingsFilePathOf(const std::string& executable);

// Reads the settings file; a value that is missing, or a check value that is
// no number, keeps the one given. Never writes.
TWatchSettings ReadWatchSettings(const std::string& file, const TWatchSettings& defaults);

// Turns on the kind named ".zip", ".lzh" or ".cab" (any letter case); false
// for any other text.
bool SelectKind(TWatchSettings& settings, const std::string& kind);
// The kinds filter caption the scan matches against, as the window's menu
// builds it: "[.zip;.cab;]" for .zip and .cab, "[]" for none.
std::string KindsCaption(const TWatchSettings& settings);
