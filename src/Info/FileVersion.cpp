/*
 * Reads the version section as text and looks up one value in it; a missing piece or an exception
 * gives "".
 */
#include "Info/FileVersion.h"

#include "Info/ElfSection.h"
#include "Info/VersionText.h"

std::string GetFileVersion(const std::string& fileName) {
    try {
        const auto text = ReadElfSection(fileName, kVersionInfoSection);
        if (!text) {
            return {};
        }
        return QueryVersionValue(*text, "StringFileInfo\\041103A4\\FileVersion").value_or("");
    } catch (...) {
        return {};
    }
}
