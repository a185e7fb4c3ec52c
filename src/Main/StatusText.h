#pragma once

#include "Main/HelperProgress.h"

#include <optional>
#include <string>

// What the main window's status bar says. While an archive is unpacked: its
// file name and how far the helper has come, e.g.
// "Unpacking big.zip: 120.5 MiB of 700 MiB (17 %)".
std::string UnpackingText(const std::string& path, const std::optional<UnpackFigures>& figures);
// For a failed archive: its last reason.
std::string FailedText(const std::string& reason);
