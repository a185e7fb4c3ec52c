#include "EntryName.h"

#include "ReportText.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iconv.h>

namespace {

constexpr std::size_t kMaxComponent = 255;
constexpr std::size_t kMaxExtension = 32;

} // namespace

std::string NameMark(std::string_view text) {
    // FNV-1a: the same on every run and machine, so a retry gives the same names.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : text) {
        hash = (hash ^ byte) * 0x100000001b3ull;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string mark = "~";
    for (int shift = 28; shift >= 0; shift -= 4) {
        mark += kHex[(hash >> shift) & 0xF];
    }
    return mark;
}

std::string WithMark(const std::string& component, std::string_view marked) {
    std::string extension;
    std::size_t dot = component.rfind('.');
    if (dot != std::string::npos && dot > 0 && component.size() - dot <= kMaxExtension) {
        extension = component.substr(dot);
    }
    const std::string mark = NameMark(marked);
    std::size_t stem = component.size() - extension.size();
    std::size_t cut = std::min(stem, kMaxComponent - extension.size() - mark.size());
    while (cut > 0 && cut < component.size() &&
           (static_cast<unsigned char>(component[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return component.substr(0, cut) + mark + extension;
}

std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

namespace {

std::string RepairUtf8(std::string_view raw) {
    std::string text;
    for (std::size_t i = 0; i < raw.size();) {
        std::size_t length = Utf8SequenceLength(raw, i);
        if (length == 0) {
            text += '_';
            ++i;
        } else {
            text.append(raw.substr(i, length));
            i += length;
        }
    }
    return text;
}

class Cp932Decoder {
public:
    Cp932Decoder() : cd_(iconv_open("UTF-8", "CP932")) {}
    ~Cp932Decoder() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd_);
        }
    }
    Cp932Decoder(const Cp932Decoder&) = delete;
    Cp932Decoder& operator=(const Cp932Decoder&) = delete;

    std::string Decode(std::string_view raw) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            return RepairUtf8(raw);
        }
        std::string text;
        std::string buffer(raw.size() * 3 + 4, '\0');
        char* in = const_cast<char*>(raw.data());
        std::size_t inLeft = raw.size();
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            char* out = buffer.data();
            std::size_t outLeft = buffer.size();
            std::size_t rc = iconv(cd_, &in, &inLeft, &out, &outLeft);
            text.append(buffer.data(), out - buffer.data());
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
                // A byte that starts no CP932 character: replace it, go on.
                text += '_';
                ++in;
                --inLeft;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return text;
    }

private:
    iconv_t cd_;
};

std::string Cp932ToUtf8(std::string_view raw) {
    thread_local Cp932Decoder decoder;
    return decoder.Decode(raw);
}

std::string CleanComponent(const std::string& component) {
    return ShortenComponent(WithoutControlCharacters(component));
}

} // namespace

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string NameToUtf8(std::string_view raw, NameEncoding encoding) {
    switch (encoding) {
    case NameEncoding::Utf8:
        return RepairUtf8(raw);
    case NameEncoding::Cp932:
        return Cp932ToUtf8(raw);
    case NameEncoding::Guess:
        break;
    }
    return IsValidUtf8(raw) ? std::string(raw) : Cp932ToUtf8(raw);
}

std::string ShortenComponent(const std::string& component) {
    // What is cut away may be all that tells two names apart: the mark keeps it.
    return component.size() <= kMaxComponent ? component : WithMark(component, component);
}

EntryPath MakeEntryPath(std::string_view raw, NameEncoding encoding) {
    EntryPath path;
    std::string name = NameToUtf8(raw, encoding);
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = name.size();
        }
        std::string component = name.substr(start, end - start);
        // ".." is resolved by the name alone and never climbs above the destination.
        if (component == "..") {
            if (!path.components.empty()) {
                path.components.pop_back();
            }
        } else if (!component.empty() && component != ".") {
            path.components.push_back(CleanComponent(component));
        }
        start = end + 1;
    }
    return path;
}

std::string EntryPath::Display() const {
    std::string text;
    for (const std::string& component : components) {
        text += text.empty() ? "" : "/";
        text += component;
    }
    return text;
}
