/*
 * Builds the status bar's texts; the unpacking one grows from the bare file name to bytes written
 * to a share as figures become known.
 */
#include "Main/StatusText.h"

#include "FreeReserve.h"
#include "Utils/EscapedText.h"

#include <algorithm>

std::string UnpackingText(const std::string& path, const std::optional<UnpackFigures>& figures) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    std::string text = "Unpacking " + EscapedText(path.substr(path.rfind('/') + 1));
    if (!figures || figures->written == 0) {
        return text;
    }
    const std::string written = free_reserve::HumanBytes(figures->written);
    if (figures->declared == 0) {
        return text + ": " + written + " written";
    }
    // Declared sizes can lie (and a cabinet set declares only its first
    // part): the share never goes past 100 %.
    const auto percent =
        static_cast<int>(std::min(100.0, 100.0 * static_cast<double>(figures->written) /
                                             static_cast<double>(figures->declared)));
    // The cast cuts the fraction off: 120.5 of 700 is 17.2 and shows as 17, and 699 of 700 still
    // shows 99.
    return text + ": " + written + " of " + free_reserve::HumanBytes(figures->declared) + " (" +
           std::to_string(percent) + " %)";
}

std::string FailedText(const std::string& reason) {
    return "Failed: " + (reason.empty() ? std::string("the archiver gave no reason") : reason);
}
