// Name cleaning: any stored name, in any of its encodings, becomes a path
// below the destination whose parts are valid UTF-8, fit the file system,
// hold no separator or control character and are never "", "." or "..";
// under the Windows policy they are also names Windows keeps as given.
// Input: the encoding (first byte), then the stored name.
#include "EntryName.h"
#include "WindowsName.h"

#include <cstdlib>

namespace {

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const NameEncoding encoding = data[0] % 3 == 0   ? NameEncoding::Utf8
                                  : data[0] % 3 == 1 ? NameEncoding::Cp932
                                                     : NameEncoding::Guess;
    const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string text = NameToUtf8(raw, encoding);
    Check(IsValidUtf8(text));

    const EntryPath path = MakeEntryPath(raw, encoding);
    for (const std::string& component : path.components) {
        Check(!component.empty() && component != "." && component != "..");
        Check(component.size() <= 255 && IsValidUtf8(component));
        for (unsigned char c : component) {
            Check(c != '/' && c != '\\' && c >= 0x20 && c != 0x7F);
        }
    }
    Check(IsValidUtf8(path.Display()));

    for (const std::string& component :
         MakeEntryPath(raw, encoding, NamePolicy::Windows).components) {
        Check(!component.empty() && component != "." && component != "..");
        Check(component.size() <= 255 && Utf16Length(component) <= 255);
        Check(IsValidUtf8(component) && !IsWindowsDeviceName(component));
        Check(component.back() != '.' && component.back() != ' ');
        for (unsigned char c : component) {
            Check(c >= 0x20 && std::string_view("/\\<>:\"|?*").find(static_cast<char>(c)) ==
                                   std::string_view::npos);
        }
        Check(WindowsSafeComponent(component) == component);
    }

    // Shortening keeps a component's bytes whole and within the limit.
    // Up to 600 bytes of the text, cut where a character begins.
    std::size_t cut = std::min<std::size_t>(text.size(), 600);
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    const std::string whole = text.substr(0, cut);
    if (!whole.empty() && whole.find('/') == std::string::npos) {
        const std::string shortened = ShortenComponent(whole);
        Check(shortened.size() <= 255 && IsValidUtf8(shortened));
        Check(whole.size() > 255 || shortened == whole);
    }
    return 0;
}
