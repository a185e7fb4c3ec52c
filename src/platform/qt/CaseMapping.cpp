/*
 * Maps UTF-8 text to upper case or to its case-folded form by way of QString; the length may
 * change, as "ß" becomes "SS" in upper case.
 */
#include "platform/CaseMapping.h"

#include <QString>

namespace platform {

namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::string UpperCaseUtf8(std::string_view text) {
    return FromUtf8(text).toUpper().toStdString();
}

std::string CaseFoldUtf8(std::string_view text) {
    return FromUtf8(text).toCaseFolded().toStdString();
}

} // namespace platform
