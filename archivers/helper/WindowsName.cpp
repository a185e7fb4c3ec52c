#include "WindowsName.h"

#include "NameMark.h"

#include <algorithm>
#include <string_view>

namespace {

bool SameLetters(std::string_view text, std::string_view upper) {
    return text.size() == upper.size() &&
           std::equal(text.begin(), text.end(), upper.begin(), [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
           });
}

// The digit a COM or LPT port name ends in: 0-9, or superscript one to three.
bool IsPortDigit(std::string_view digit) {
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\u00b9" ||
           digit == "\u00b2" || digit == "\u00b3";
}

} // namespace

bool IsWindowsDeviceName(const std::string& component) {
    std::string_view base(component);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
        if (SameLetters(base, device)) {
            return true;
        }
    }
    return base.size() >= 4 &&
           (SameLetters(base.substr(0, 3), "COM") || SameLetters(base.substr(0, 3), "LPT")) &&
           IsPortDigit(base.substr(3));
}

std::string WindowsSafeComponent(const std::string& component, ComponentLimit limit) {
    std::string name = component;
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    for (auto it = name.rbegin(); it != name.rend() && (*it == '.' || *it == ' '); ++it) {
        *it = '_';
    }
    if (IsWindowsDeviceName(name)) {
        const std::size_t dot = std::min(name.find('.'), name.size());
        name = name.substr(0, dot) + '_' + name.substr(dot);
    }
    // A cut keeps the start, now no device name, and puts the mark last
    // before the extension: what it makes needs no second look.
    return ShortenComponent(name, limit);
}
