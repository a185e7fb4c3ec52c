#include "EntryName.h"

#include "ReportText.h"
#include "WindowsName.h"

#include <cerrno>
#include <iconv.h>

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
        return Cp932ToUtf8(raw);
    case NameEncoding::Guess:
        break;
    }
    return IsValidUtf8(raw) ? std::string(raw) : Cp932ToUtf8(raw);
}

EntryPath MakeEntryPath(std::string_view raw, NameEncoding encoding, NamePolicy policy) {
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
            path.components.push_back(CleanComponent(component, policy));
        }
        start = end + 1;
    }
    return path;
}
