/*
 * Turns stored name bytes into UTF-8 and then into path components. Decoding comes first, the
 * split second and the cleaning of each component last, so "." and ".." are judged as stored,
 * before cleaning can alter them. Nothing here reports failure: unreadable bytes are replaced, and
 * a name can end up with no components, which callers have to check.
 */
#include "EntryName.h"

#include "../os/LegacyText.h"
#include "ReportText.h"
#include "WindowsName.h"

namespace {

std::string RepairUtf8(std::string_view raw) {
    std::string text;
    for (std::size_t i = 0; i < raw.size();) {
        std::size_t length = Utf8SequenceLength(raw, i);
        if (length == 0) {
            // Only one byte is given up at a time, so readable text after a bad byte survives.
            text += '_';
            ++i;
        } else {
            text.append(raw.substr(i, length));
            i += length;
        }
    }
    return text;
}

std::string Cp932Name(std::string_view raw) {
    std::string text;
    return Cp932ToUtf8(raw, text) ? text : RepairUtf8(raw);
}

std::string CleanComponent(const std::string& component, NamePolicy policy) {
    const std::string clean = WithoutControlCharacters(component);
    return policy == NamePolicy::Windows ? WindowsSafeComponent(clean, LimitFor(policy))
                                         : ShortenComponent(clean, LimitFor(policy));
}

} // namespace

std::string NameToUtf8(std::string_view raw, NameEncoding encoding) {
    switch (encoding) {
    case NameEncoding::Utf8:
        return RepairUtf8(raw);
    case NameEncoding::Cp932:
        return Cp932Name(raw);
    case NameEncoding::Guess:
        break;
    }
    // UTF-8 is tried first, so a plain ASCII name never reaches the CP932 conversion.
    return IsValidUtf8(raw) ? std::string(raw) : Cp932Name(raw);
}

EntryPath MakeEntryPath(std::string_view raw, NameEncoding encoding, NamePolicy policy) {
    EntryPath path;
    std::string name = NameToUtf8(raw, encoding);
    std::size_t start = 0;
    // For "a/" the last round starts at size 2 and finds an empty component, which is dropped;
    // start then becomes 3 and ends the loop.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = name.size();
        }
        std::string component = name.substr(start, end - start);
        // ".." is resolved by the name alone and never climbs above the destination.
        if (component == "..") {
            // With "a/../../b" the first ".." removes "a", the second finds nothing to remove, and
            // "b" remains.
            if (!path.components.empty()) {
                path.components.pop_back();
            }
        } else if (!component.empty() && component != ".") {
            path.components.push_back(CleanComponent(component, policy));
        }
        start = end + 1;
    }
    return path;
}
